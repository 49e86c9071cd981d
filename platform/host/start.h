// The handover from a program's main to the host layer.
#pragma once

namespace dos::host {

// Arguments of the process, for command_tail and the own path; called by each program's main.
// A program's test build links in test_settings.cpp, whose hook start then runs: the host
// layer's test settings taken from the environment (settings.h).
void start(int argc, char** argv);

// Defined only in test builds (test_settings.cpp); the shipped programs have none.
[[gnu::weak]] void apply_test_settings();

}  // namespace dos::host
