// The result stream: every byte of the results goes through here, and nothing else does.
//
// Results go to standard output, or to the file named with -o.  A write or close that fails ends
// the run with  * Error : cannot write the results to "NAME": REASON  (NAME the -o file name or
// "standard output"), exit status 1.  A regular -o file is written to a temporary file beside it and
// renamed over the target at result_stream_end(), so a failed run never leaves a half-written file;
// an existing file keeps its content until then.  Special files (/dev/stdout, pipes, devices) are
// written directly.
//
// Call order: result_stream_check(name) for each -o while the command line is read (tests that the
// file can be created; a later call replaces an earlier one), result_stream_begin() before the first
// result, any number of result_write / result_printf, result_stream_end() after the last one.
// result_stream_capture(&s) sends everything to a string instead (tests); pass nullptr to stop.
//
// ResultTextBuffer(text): while this scope lives, result_write / result_printf on the calling thread
// append to text instead (scopes nest).  The parallel output prepares the text of records this way,
// each worker into its own buffer, then writes the buffers through the stream in record order.
#pragma once
#include <cstddef>
#include <string>

namespace dorv {

// Returns false when the file cannot be created (the caller reports "Can't create file").
bool result_stream_check(const std::string& name);
void result_stream_begin();
void result_write(const char* data, std::size_t n);
void result_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void result_stream_end();
void result_stream_capture(std::string* sink);

class ResultTextBuffer {
 public:
  explicit ResultTextBuffer(std::string& text);
  ~ResultTextBuffer();
  ResultTextBuffer(const ResultTextBuffer&) = delete;
  ResultTextBuffer& operator=(const ResultTextBuffer&) = delete;

 private:
  std::string* previous_;
};

}  // namespace dorv
