// One send-and-handle round trip from a worker to the Qt main thread: the
// window's message target (a main-thread channel served by a high-priority
// posted event) beside Qt's BlockingQueuedConnection, in one run, with
// interleaved repetitions. Each round trip carries a progress message whose
// handler stores the position, as the window's gauge handler does. Two
// patterns: sends back to back, as the engine sends progress during a
// download, and isolated sends, each after a pause in which the main loop has
// gone idle.
#include <pthread.h>
#include <time.h>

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

// Microseconds of CPU time of a thread's clock.
double CpuMicros(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The main thread's CPU clock, and the CPU both threads spent per call, summed
// over the measured repetitions of one way of sending.
clockid_t gMainClock{};
struct TCpu {
  double main = 0;
  double worker = 0;
  long long calls = 0;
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

// Measures two ways of sending in interleaved repetitions, with the CPU time
// that each costs the two threads.
template <class Measure, class SendA, class SendB>
void Interleaved(Measure&& measure, SendA&& a, SendB&& b, std::vector<double>& timesA, std::vector<double>& timesB,
                 TCpu& cpuA, TCpu& cpuB, int callsPerRepetition) {
  measure(a);  // warm-up, not counted
  measure(b);
  const auto timed = [&](auto&& send, std::vector<double>& times, TCpu& cpu) {
    const double main = CpuMicros(gMainClock);
    const double worker = CpuMicros(CLOCK_THREAD_CPUTIME_ID);
    times.push_back(measure(send));
    cpu.main += CpuMicros(gMainClock) - main;
    cpu.worker += CpuMicros(CLOCK_THREAD_CPUTIME_ID) - worker;
    cpu.calls += callsPerRepetition;
  };
  for (int r = 0; r < kRepetitions; ++r) {
    if (r % 2 == 0) {
      timed(a, timesA, cpuA);
      timed(b, timesB, cpuB);
    } else {
      timed(b, timesB, cpuB);
      timed(a, timesA, cpuA);
    }
  }
}

void Report(const char* pattern, const std::vector<double>& channelTimes, const std::vector<double>& queuedTimes,
            const TCpu& channelCpu, const TCpu& queuedCpu) {
  const TStats channel = StatsOf(channelTimes);
  const TStats queued = StatsOf(queuedTimes);
  const auto perCall = [](double micros, const TCpu& cpu) { return micros / static_cast<double>(cpu.calls); };
  std::printf("%s\n", pattern);
  std::printf("  window message target (channel):  min %7.2f us  median %7.2f us   CPU a call: main %6.2f us, worker %6.2f us\n",
              channel.min, channel.median, perCall(channelCpu.main, channelCpu), perCall(channelCpu.worker, channelCpu));
  std::printf("  Qt::BlockingQueuedConnection:     min %7.2f us  median %7.2f us   CPU a call: main %6.2f us, worker %6.2f us\n",
              queued.min, queued.median, perCall(queuedCpu.main, queuedCpu), perCall(queuedCpu.worker, queuedCpu));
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
  TCpu streamChannelCpu, streamQueuedCpu, isolatedChannelCpu, isolatedQueuedCpu;
  ::pthread_getcpuclockid(::pthread_self(), &gMainClock);
  std::thread worker([&] {
    const auto stream = [](auto&& send) { return MeasureOnce(send); };
    const auto isolated = [](auto&& send) { return MeasureIsolated(send); };
    Interleaved(stream, sendThroughChannel, sendBlockingQueued, streamChannel, streamQueued, streamChannelCpu,
                streamQueuedCpu, kCallsPerRepetition);
    Interleaved(isolated, sendThroughChannel, sendBlockingQueued, isolatedChannel, isolatedQueued,
                isolatedChannelCpu, isolatedQueuedCpu, kIsolatedPerRepetition);
    QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  application.exec();
  worker.join();

  std::printf("one send-and-handle round trip, %d interleaved repetitions\n", kRepetitions);
  Report("sends back to back (2000 a repetition):", streamChannel, streamQueued, streamChannelCpu, streamQueuedCpu);
  Report("isolated sends, each after a 500 us pause (200 a repetition):", isolatedChannel, isolatedQueued,
         isolatedChannelCpu, isolatedQueuedCpu);
  std::printf("(CPU a call: what the thread spent per call, its waiting by yielding included; an isolated\n"
              " call's main-thread CPU includes its watch for a next call after answering)\n");
  return position == kIsolatedPerRepetition - 1 ? 0 : 1;
}
