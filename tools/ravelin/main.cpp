// ravelin: the companion converter. It writes the ready line, reads the
// exporter's lines from standard input and writes the export files; status
// lines go to standard output, notes to standard error.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "line_reader.h"
#include "session.h"

namespace {

// A whole line or nothing more: when the exporter has gone, the rest of
// the run still completes its files.
void write_out(const std::string& line) {
  std::string_view rest(line);
  while (!rest.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

int main() {
  // A closed pipe is an error return of write, never the end of the program;
  // so is a file that grows past the size limit of the process.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  try {
    ravelin::Session session(write_out);
    write_out(ravelin::ready_line());
    ravelin::LineReader reader(STDIN_FILENO);
    while (auto line = reader.next()) {
      if (auto code = session.handle_line(line->data, line->size)) return *code;
    }
    if (reader.unfinished_bytes() > 0)
      std::fprintf(stderr, "ravelin: the input ended inside a line; that item is dropped\n");
    std::fprintf(stderr, "ravelin: the input ended without the done line; the file being written is kept as incomplete\n");
    return session.end_of_input();
  } catch (const std::exception& e) {
    write_out(ravelin::error_line(std::string("The converter stopped: ") + e.what()));
    return ravelin::kExitConversionFailed;
  }
}
