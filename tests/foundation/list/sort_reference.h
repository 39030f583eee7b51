// Checks a list sort against std::sort, for the list and blist tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

// Sorts each of `inputs`, then `count` values from `draw()`, then 0 .. run - 1
// ascending and descending, and expects std::sort's order. `sort(input)`
// fills a new list with the input, sorts it (checking that the sort
// succeeds) and hands back the list's items.
template <class T, class Draw, class Sort>
void expect_sorts_like_std(std::vector<std::vector<T>> inputs, size_t count, Draw&& draw, T run, Sort&& sort) {
  std::vector<T> drawn(count);
  for (T& v : drawn) v = static_cast<T>(draw());
  inputs.push_back(drawn);
  std::vector<T> sorted(static_cast<size_t>(run));
  for (T i = 0; i < run; ++i) sorted[static_cast<size_t>(i)] = i;
  inputs.push_back(sorted);
  inputs.emplace_back(sorted.rbegin(), sorted.rend());
  for (const std::vector<T>& input : inputs) {
    SCOPED_TRACE(input.size());
    const std::vector<T> got = sort(input);
    std::vector<T> expected = input;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
  }
}
