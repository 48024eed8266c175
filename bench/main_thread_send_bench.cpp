// One send-and-handle round trip from a worker to the Qt main thread: the
// window's message target (a main-thread channel served by a high-priority
// posted event) beside Qt's BlockingQueuedConnection, in one run, with
// interleaved repetitions. Each round trip carries a progress message whose
// handler stores the position, as the window's gauge handler does.
#include <QApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/channel_target.h"
#include "ui/main_thread_channel.h"
#include "updater/engine/messages.h"

namespace {

using Clock = std::chrono::steady_clock;
using qy::platform::TMessageParam;

constexpr int kRepetitions = 15;
constexpr int kCallsPerRepetition = 2000;

struct TStats {
  double min = 0;
  double median = 0;
};

TStats StatsOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2]};
}

// Microseconds per round trip of kCallsPerRepetition calls of send.
template <class Send>
double MeasureOnce(Send&& send) {
  const auto start = Clock::now();
  for (int i = 0; i < kCallsPerRepetition; ++i) send(i);
  const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
  return spent.count() / kCallsPerRepetition;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);

  TMessageParam position = 0;  // the "gauge", touched on the main thread only
  qy::platform::TMainThreadChannel channel;
  qy::ui::TChannelServer server(channel);
  qy::platform::TChannelTarget target(
      channel,
      [&](std::uint32_t, std::uint32_t, TMessageParam lParam) -> TMessageParam {
        position = lParam;
        return qy::HandlerResult(qy::WM_UPDATEPROGRESS);
      },
      qy::HandlerResult);
  QObject receiver;

  const auto sendThroughChannel = [&](int i) { target.Send(qy::WM_UPDATEPROGRESS, qy::kFileGauge, i); };
  const auto sendBlockingQueued = [&](int i) {
    QMetaObject::invokeMethod(&receiver, [&position, i] { position = i; }, Qt::BlockingQueuedConnection);
  };

  std::vector<double> channelTimes;
  std::vector<double> queuedTimes;
  std::thread worker([&] {
    MeasureOnce(sendThroughChannel);  // warm-up, not counted
    MeasureOnce(sendBlockingQueued);
    for (int r = 0; r < kRepetitions; ++r) {
      if (r % 2 == 0) {
        channelTimes.push_back(MeasureOnce(sendThroughChannel));
        queuedTimes.push_back(MeasureOnce(sendBlockingQueued));
      } else {
        queuedTimes.push_back(MeasureOnce(sendBlockingQueued));
        channelTimes.push_back(MeasureOnce(sendThroughChannel));
      }
    }
    QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  application.exec();
  worker.join();

  const TStats channelStats = StatsOf(channelTimes);
  const TStats queuedStats = StatsOf(queuedTimes);
  std::printf("one send-and-handle round trip, %d interleaved repetitions of %d calls\n", kRepetitions,
              kCallsPerRepetition);
  std::printf("  window message target (channel):  min %7.2f us  median %7.2f us\n", channelStats.min,
              channelStats.median);
  std::printf("  Qt::BlockingQueuedConnection:     min %7.2f us  median %7.2f us\n", queuedStats.min,
              queuedStats.median);
  std::printf("  ratio channel / blocking queued:  min %7.2f     median %7.2f     (target: at most 0.50)\n",
              channelStats.min / queuedStats.min, channelStats.median / queuedStats.median);
  return position == kCallsPerRepetition - 1 ? 0 : 1;
}
