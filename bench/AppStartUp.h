// app_bench's start-up benchmark: how long the remote takes to show its
// window, as a returning user starts it and at its first start, against a
// minimal program that makes the same window and a bare window beside; and
// how long drawing the remote's picture takes, measured between its rounds.
// The two comparison programs are app_bench.exe itself, started with
// --same-controls or --minimal-window.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BenchReport.h"

// What the start-up rounds measured of the remote as a returning user
// starts it.
struct StartUpTimes {
    std::vector<double> returning;   // the returning start of each round; -1 where it did not start
    double median = -1;              // their median in ms; -1 when start-up could not be measured
};

// Start-up to a shown window, the median of 30 rounds: the remote as a
// returning user starts it (an address stored) and at its first start
// (none stored, so its load sequence lists the machine's addresses for the
// prefill), against the same-controls program, with the bare window
// beside. Each round starts the four in turn, each round beginning one
// further on, so all see the same machine and each follows each of the
// others equally often. The stored address is put back as it was. Each
// ratio is printed with its spread over resamplings, which shows how much
// of it is the luck of 30 starts, and also taken round by round. The
// figures are named with `suffix`. `eachRound`, when given, runs at the end
// of each round, and the machine settles again after it.
StartUpTimes StartUp(BenchReport& report, const std::string& suffix, const std::function<void()>& eachRound = nullptr);

// The time in ms to draw the picture at `percent` into a bitmap a window
// can paint from.
double DrawPictureOnce(int percent);

// The drawings at each scale, one at the end of each round of the start-up,
// against the remote's own start-up at 96 DPI: the median drawing against
// the median start (the figure), and each round's drawing against that
// round's start. The processor's pace here drifts from second to second,
// so drawings spread over the rounds, each beside the starts it is
// compared with, show the share steadier than a burst of drawings would.
void ReportDrawing(BenchReport& report, const std::map<int, std::vector<double>>& draws, const StartUpTimes& startUp);

// The bare window program (--minimal-window): one plain window, shown, and
// a message loop.
int MinimalWindow();

// The same-controls program (--same-controls): the window the remote
// makes, without the remote.
int SameControlsWindow();
