// One send-and-handle round trip from a worker to the Qt main thread: the
// window's message target (a main-thread channel served by a high-priority
// posted event) beside Qt's BlockingQueuedConnection, in one run, with
// interleaved repetitions. Each round trip carries a progress message whose
// handler stores the position, as the window's gauge handler does. Two
// patterns: sends back to back, as the engine sends progress during a
// download, and isolated sends, each after a pause in which the main loop has
// gone idle.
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
constexpr int kIsolatedPerRepetition = 200;
constexpr std::chrono::microseconds kPause{500};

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

// Microseconds per round trip of kIsolatedPerRepetition calls of send, each
// after a pause; the pauses are not counted.
template <class Send>
double MeasureIsolated(Send&& send) {
  Clock::duration spent{};
  for (int i = 0; i < kIsolatedPerRepetition; ++i) {
    std::this_thread::sleep_for(kPause);
    const auto start = Clock::now();
    send(i);
    spent += Clock::now() - start;
  }
  return std::chrono::duration<double, std::micro>(spent).count() / kIsolatedPerRepetition;
}

// Measures two ways of sending in interleaved repetitions.
template <class Measure, class SendA, class SendB>
void Interleaved(Measure&& measure, SendA&& a, SendB&& b, std::vector<double>& timesA, std::vector<double>& timesB) {
  measure(a);  // warm-up, not counted
  measure(b);
  for (int r = 0; r < kRepetitions; ++r) {
    if (r % 2 == 0) {
      timesA.push_back(measure(a));
      timesB.push_back(measure(b));
    } else {
      timesB.push_back(measure(b));
      timesA.push_back(measure(a));
    }
  }
}

void Report(const char* pattern, const std::vector<double>& channelTimes, const std::vector<double>& queuedTimes) {
  const TStats channel = StatsOf(channelTimes);
  const TStats queued = StatsOf(queuedTimes);
  std::printf("%s\n", pattern);
  std::printf("  window message target (channel):  min %7.2f us  median %7.2f us\n", channel.min, channel.median);
  std::printf("  Qt::BlockingQueuedConnection:     min %7.2f us  median %7.2f us\n", queued.min, queued.median);
  std::printf("  ratio channel / blocking queued:  min %7.2f     median %7.2f     (target: at most 0.50)\n",
              channel.min / queued.min, channel.median / queued.median);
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

  std::vector<double> streamChannel, streamQueued, isolatedChannel, isolatedQueued;
  std::thread worker([&] {
    const auto stream = [](auto&& send) { return MeasureOnce(send); };
    const auto isolated = [](auto&& send) { return MeasureIsolated(send); };
    Interleaved(stream, sendThroughChannel, sendBlockingQueued, streamChannel, streamQueued);
    Interleaved(isolated, sendThroughChannel, sendBlockingQueued, isolatedChannel, isolatedQueued);
    QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  application.exec();
  worker.join();

  std::printf("one send-and-handle round trip, %d interleaved repetitions\n", kRepetitions);
  Report("sends back to back (2000 a repetition):", streamChannel, streamQueued);
  Report("isolated sends, each after a 500 us pause (200 a repetition):", isolatedChannel, isolatedQueued);
  return position == kIsolatedPerRepetition - 1 ? 0 : 1;
}
