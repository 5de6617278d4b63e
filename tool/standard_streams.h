// Standard output and error as coreutils treat them: a write that fails is
// noticed, a reader that has gone ends the run, and no name the tool prints
// can break a line in two.
#ifndef INNERGLOW_TOOL_STANDARD_STREAMS_H
#define INNERGLOW_TOOL_STANDARD_STREAMS_H

#include <cstdio>
#include <string>

// Gives a closed standard input, output or error a file that refuses its
// use (/dev/null opened the other way round), so that no file the tool
// opens takes its number and gets bytes meant for it, and a write to a
// closed standard output fails as it should.
void ReserveStandardDescriptors();

// Flushes stream (standard output or error) after the tool wrote to it.
// When a write failed because its reader has gone (a closed pipe or
// socket) the run ends as SIGPIPE would end it, temporary files removed;
// any other failure is remembered for FinishStandardOutput.
void CheckStandardStream(FILE *stream);

// Flushes and closes standard output at the end; false with a message
// when anything written to it was lost.
bool FinishStandardOutput(std::string *message);

// The text with every control character written as an escape (\n, \t,
// \r, \xHH), so that a name holding one cannot forge a line.
std::string Printable(const std::string &text);

#endif
