// The rendering step of the benchmark: its results as Markdown (how and where
// they were taken, the table of figures with their intervals and spreads, and
// the targets' verdicts), and its raw samples as CSV. Both only format what
// the steps before computed: nothing here draws or estimates.
#pragma once

#include <string>
#include <vector>

#include "analysis.hpp"
#include "campaign.hpp"

std::string renderResults(const Measured& m, const Summaries& e,
                          const std::vector<Decision>& decisions);

// One line a sample: program, figure, campaign, round, value.
std::string renderSamples(const Measured& m);
