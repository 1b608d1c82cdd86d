#pragma once
// How the benchmark measures and prints: elapsed and processor time, peak
// memory, and one line per figure with the engine's own time beside it.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/db/Connection.h"

namespace bench {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t);
// Processor seconds of this process so far (with the embedded engine, the
// engine's work too).
double processorSeconds();
// This process's resident peak so far.
double peakMegabytes();

// A figure: rows in so many seconds, and, when given, the engine's own time
// for the same work and the ratio of the two (the distance to the limit).
void figure(const std::string& what, const std::string& where, std::size_t rows, double seconds,
            std::optional<double> engineSeconds = std::nullopt, const std::string& note = {});
// A ratio held to a target: "what: 1.23 (target ≤ 1.4)".
void ratio(const std::string& what, const std::string& where, double value,
           const std::string& target);
// A plain note under the figures.
void note(const std::string& what, const std::string& where, const std::string& text);

// Requests to the engine between two counts, per 1,000 rows: over a server
// each is a round trip, whatever the machine's speed.
void roundTrips(const std::string& what, const std::string& where, std::size_t rows,
                const db::Connection::Requests& before, const db::Connection::Requests& after);

} // namespace bench
