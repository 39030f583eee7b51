// The bound the test kit's main holds over each test of every test program.
#pragma once

// In seconds: a test takes a few seconds at most, under the sanitizers too.
constexpr int testkit_hang_seconds = 90;
// The longest a test lets a program it runs take, short of that bound: the
// test then fails naming the program, with its stacks (testkit_run_program),
// and the program's other tests run.
constexpr int testkit_program_limit_ms = (testkit_hang_seconds - 10) * 1000;
