// Messages on standard error and the ways a run ends.
//
// dorv_exit() is the only way the program stops early: it runs the registered cleanup hooks (the
// result stream removes files it created for a run that did not complete) and ends the process.  A
// test or fuzzing harness may install an exit handler that throws instead, so that a "process end"
// returns control to the caller.
//
// warn(text) writes  * Warning : "text"  and then a separate " \n" (the run goes on).
// alloc_error(var, func) writes  * Allocation Error :"var", function "func()"  and a newline, then ends
// with exit status 1.  func is written as given, so names that the messages quote twice are passed
// with their quotes (e.g. "\"initialise_deltashift\"").
// stat_error(text) writes  * Error : "text"  then " \n" and ends with exit status 1 (the statistics,
// tree and lambda errors; text holds the two-character sequences \\n as the messages show them).
//
// track_stderr() (once, at start-up, before any thread) routes standard error through an unbuffered
// stream that remembers the last byte written; begin_own_line() then writes "\n" when that byte is
// not a line end (progress marks leave the line open), so that the message that follows starts a
// line of its own.  Without track_stderr() begin_own_line() writes nothing.
//
// message(fmt, ...) writes a message of the run (printf format) to standard error, or, while the
// calling thread has a message sink (set_message_sink), appends it to the sink instead: a task
// keeps what it has to say until the driver merges its result, so that the messages of tasks run
// at once come out in the order of a run of one task after the other.  warn() goes the same way.
// MessageCapture(sink) sets the calling thread's sink for the life of the scope and then restores
// the one it found (scopes nest): the record-parallel stages keep each record's messages on the
// worker that treats it and write them afterwards, in record order, through message().
#pragma once
#include <cstddef>
#include <string>

namespace dorv {

[[noreturn]] void dorv_exit(int status);

using ExitHandler = void (*)(int status);  // must not return (throw or exit)
void set_exit_handler(ExitHandler handler);
using CleanupHook = void (*)();
void add_cleanup_hook(CleanupHook hook);

// Progress marks and early ends: a worker writes its progress marks with write_progress_mark(),
// which writes nothing (and returns false) once a run has begun to end early.  Every path that
// writes a message and then ends the run calls stop_progress_marks() before writing it (alloc_error,
// stat_error and dorv_exit do so themselves), so that no mark of another thread lands after the
// message.  Marks are allowed again only when an exit handler returns control by throwing.
void stop_progress_marks();
bool write_progress_mark(const char* text);

void track_stderr();
void begin_own_line();

void warn(const char* text);
void message(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void set_message_sink(std::string* sink);  // for the calling thread; nullptr: standard error

class MessageCapture {
 public:
  explicit MessageCapture(std::string& sink);
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

 private:
  std::string* previous_;
};
[[noreturn]] void alloc_error(const char* var, const char* func);
[[noreturn]] void stat_error(const char* text);

// Checked allocations: on failure, alloc_error(var, func).
void* xmalloc(std::size_t bytes, const char* var, const char* func);
void* xcalloc(std::size_t count, std::size_t size, const char* var, const char* func);
// xmalloc and xcalloc for tables read at random: a block of 4 MiB or more is offered huge pages, so
// that reads spread over it do not also miss the address translation.  Freed with std::free like
// the others.
void* xmalloc_table(std::size_t bytes, const char* var, const char* func);
void* xcalloc_table(std::size_t count, std::size_t size, const char* var, const char* func);

}  // namespace dorv
