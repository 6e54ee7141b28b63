// nerio-headsim: serves one or two simulated sensor heads on a loopback address until SIGINT or
// SIGTERM (or for --duration seconds), printing a line per connection and configuration and a
// summary at the end.

#include "tools/ToolCommandLine.h"
#include "tools/headsim/HeadSimulator.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    HeadSimOptions options;
    if (const std::optional<int> nExit =
            ParseHeadSimCommandLine(std::vector<std::string>(argv + 1, argv + argc), options))
        return *nExit;
    std::string strError;
    if (!ValidateHeadSimOptions(options, strError))
    {
        std::fprintf(stderr, "nerio-headsim: %s\n", strError.c_str());
        return EXIT_USAGE;
    }

    // The signals are taken synchronously by this thread: blocked here before any thread starts
    // (the threads inherit the mask), waited for below. No handler, no shared flag. A shell
    // starts background jobs with SIGINT ignored, and whether a blocked, ignored signal stays
    // pending for the wait is left open by POSIX: the default disposition comes back first.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::mutex outputMutex; // the record serialises lines already; the summary comes after Stop
    options.pfnOutput = [&outputMutex](std::string_view strLine)
    {
        std::lock_guard<std::mutex> guard(outputMutex);
        std::fwrite(strLine.data(), 1, strLine.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };

    HeadSimulator simulator(options);
    if (!simulator.Start(strError))
    {
        std::fprintf(stderr, "nerio-headsim: %s\n", strError.c_str());
        return 1;
    }

    const auto tStart = std::chrono::steady_clock::now();
    const char* pchReason = "duration reached";
    for (;;)
    {
        if (options.dDurationS > 0.0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count() >=
                options.dDurationS)
            break;
        timespec wait{0, 50 * 1000 * 1000};
        const int nSignal = sigtimedwait(&stopSignals, nullptr, &wait);
        if (nSignal == SIGINT || nSignal == SIGTERM)
        {
            pchReason = nSignal == SIGINT ? "SIGINT" : "SIGTERM";
            break;
        }
    }
    simulator.Stop();
    std::lock_guard<std::mutex> guard(outputMutex);
    std::printf("Stopping (%s)\n", pchReason);
    for (const std::string& strLine : simulator.FormatSummary())
        std::printf("%s\n", strLine.c_str());
    std::fflush(stdout);
    return 0;
}
