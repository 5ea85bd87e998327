// SPDX-License-Identifier: MIT
/* A host object file for the command-line tests: symbols of another machine. */
int visible_counter = 3;
static int hidden_counter;

int visible_function(int x) { return x + visible_counter + hidden_counter++; }

static int hidden_function(int x) { return x * 2; }

int (*keep_hidden)(int) = hidden_function;
