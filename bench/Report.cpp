/*
 * Measures elapsed and processor time and the peak resident memory of this process through
 * getrusage, and prints each result as one aligned line, flushed at once so it appears as soon as
 * it is made. roundTrips turns the change between two request counts into rates per 1,000 rows and
 * prints them through note.
 */
#include "Report.h"

#include <sys/resource.h>

#include <cstdio>

#include "platform/text/Text.h"

namespace bench {

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

double processorSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // User plus system time, whole seconds and microseconds added separately.
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double peakMegabytes() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
    return double(ru.ru_maxrss) / 1024.0;
}

void figure(const std::string& what, const std::string& where, std::size_t rows, double seconds,
            std::optional<double> engineSeconds, const std::string& note) {
    // A zero duration prints a rate of 0 rather than dividing by zero; 100,000 rows in 2.5 s print
    // 40000 rows/s.
    std::printf("%-26s %-9s %10s rows %8.2f s %9.0f rows/s", what.c_str(), where.c_str(),
                text::grouped(rows).c_str(), seconds, seconds > 0 ? double(rows) / seconds : 0.0);
    if (engineSeconds)
        std::printf("  | engine %6.2f s  x%.2f", *engineSeconds,
                    *engineSeconds > 0 ? seconds / *engineSeconds : 0.0);
    if (!note.empty())
        std::printf("  (%s)", note.c_str());
    std::printf("\n");
    std::fflush(stdout);
}

void ratio(const std::string& what, const std::string& where, double value,
           const std::string& target) {
    std::printf("%-26s %-9s %8.2f   (target %s)\n", what.c_str(), where.c_str(), value,
                target.c_str());
    std::fflush(stdout);
}

void note(const std::string& what, const std::string& where, const std::string& text) {
    std::printf("%-26s %-9s %s\n", what.c_str(), where.c_str(), text.c_str());
    std::fflush(stdout);
}

void roundTrips(const std::string& what, const std::string& where, std::size_t rows,
                const db::Connection::Requests& before, const db::Connection::Requests& after) {
    // For example, 250 more executes over 100,000 rows give 2.5; zero rows give 0.
    auto per = [&](uint64_t a, uint64_t b) { return rows ? double(a - b) * 1000.0 / rows : 0.0; };
    char line[256];
    std::snprintf(line, sizeof line,
                  "%.1f round trips per 1,000 rows (executes %.1f, prepares %.1f, transactions "
                  "%.1f, blobs %.1f; rows fetched %.1f)",
                  per(after.roundTrips(), before.roundTrips()),
                  per(after.executes, before.executes), per(after.prepares, before.prepares),
                  per(after.transactions, before.transactions), per(after.blobs, before.blobs),
                  per(after.rowsFetched, before.rowsFetched));
    note("  " + what, where, line);
}

} // namespace bench
