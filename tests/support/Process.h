#pragma once
// Programs of this build run by the tests as a user would run them.

#include <string>
#include <sys/types.h>
#include <vector>

namespace testdata {

// A program running with its standard error read line by line (standard
// output goes to /dev/null).
struct Child {
    pid_t pid = -1;
    FILE* err = nullptr;
    std::string errText;
    long peakMegabytes = 0; // once finished: its resident peak, or its descendants'
    // Reads lines until one holds `text` (true) or the output ends (false).
    bool waitFor(const std::string& text);
    // Reads the rest of standard error and waits for the program: its exit
    // status, or 128 + the signal that ended it.
    int finish();
};

// Starts a program with these arguments; `env` ("NAME=value") comes before
// the test's own environment.
Child spawn(std::vector<std::string> args, const std::vector<std::string>& env);

// The same on a terminal of its own (a pseudo-terminal), as a user at a
// keyboard runs it: its standard output and error are read through `err`,
// and it leads a process group of its own (kill(-pid, SIGINT) is Ctrl+C).
Child spawnInTerminal(std::vector<std::string> args, const std::vector<std::string>& env);

// A program run to its end, with what it took.
struct Finished {
    int status = -1; // exit status, or 128 + the signal that ended it
    std::string out, err;
    double seconds = 0;
    long peakMegabytes = 0; // its resident peak, or its descendants' if larger
};
Finished runMeasured(std::vector<std::string> args, const std::vector<std::string>& env);

// Whether a process whose command line holds `part` is running (zombies,
// which no longer run, do not count).
bool processRunning(const std::string& part);

} // namespace testdata
