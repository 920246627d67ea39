/*
 * Relays each accepted connection to the upstream server on its own thread, with a Link holding
 * that connection's state. Both directions run through an ImapCommandReader: the client's bytes
 * are passed on or dropped up to the offsets its events name, the server's go out one whole
 * response at a time. A command is judged once its first line is in, and a queue of commands under
 * way ties the two directions together, so that a refusal keeps its place among the server's
 * answers. Refusal counts and the record of APPENDs are shared by the connections and kept under
 * the proxy's mutex.
 */
#include "hosted_server_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <sstream>

#include "imap_command_reader.h"
#include "loopback_listener.h"
#include "socket_cut.h"

namespace corvane::testing {

namespace {

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed peer
// into an error return; without it SIGPIPE could end the test process.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t w = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (w <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
  return true;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The word without a value ("APPENDLIMIT" of "APPENDLIMIT=35651584").
std::string bare(const std::string& word) { return upper(word.substr(0, word.find('='))); }

// The capability list in a response line, rewritten: the hidden words out,
// the added ones at its end.
std::string rewritten(std::string line, const HostedServerOptions& o) {
  const std::size_t at = line.find("CAPABILITY ");
  if (at == std::string::npos) return line;
  const std::size_t start = at + 11;
  // The list ends at the "]" of a response code or at the line end, and the rest is kept: with
  // MULTIAPPEND hidden and APPENDLIMIT=5 added, "* OK [CAPABILITY IMAP4rev1 MULTIAPPEND] hi"
  // becomes "* OK [CAPABILITY IMAP4rev1 APPENDLIMIT=5] hi".
  const std::size_t end = std::min(line.find_first_of("]\r\n", start), line.size());
  std::istringstream in(line.substr(start, end - start));
  std::vector<std::string> words;
  for (std::string w; in >> w;) {
    // Both sides are compared without their values, so hiding AUTH=PLAIN takes out AUTH=LOGIN as
    // well.
    const bool hidden = std::any_of(o.hide.begin(), o.hide.end(), [&](const std::string& h) { return bare(h) == bare(w); });
    if (!hidden) words.push_back(w);
  }
  for (const std::string& w : o.add) words.push_back(w);
  std::string list;
  for (const std::string& w : words) list += (list.empty() ? "" : " ") + w;
  return line.replace(start, end - start, list);
}

bool is_tagged(const ImapUnit& unit) { return !unit.tag.empty() && unit.tag != "*" && unit.tag != "+"; }

}  // namespace

// Lives on the stack of its relay thread, which alone uses it, so its fields need no lock; what it
// changes in the proxy does.
struct HostedServerProxy::Link {
  HostedServerProxy& proxy;
  int client;
  int server;

  ImapCommandReader commands;  // what the client sends
  ImapCommandReader answers;   // what the server sends
  std::string from_client;     // not yet passed on or dropped, from client_at on
  std::uint64_t client_at = 0;
  std::string from_server;  // of the answer under way, from server_at on
  std::uint64_t server_at = 0;

  // The command under way: passed on, or refused with `refusal`.
  std::optional<std::string> refusal;
  std::string tag;
  // The commands in the order sent, with the refusal of those the proxy
  // answers itself once the server answered every one before them.
  struct InOrder {
    std::string tag;
    std::optional<std::string> refusal;
  };
  std::deque<InOrder> order;

  // Takes an offset in the client's stream, not a length: with client_at at 100 and `to` at 130,
  // the first 30 held bytes go out. `to` must not lie before client_at.
  bool pass_through(std::uint64_t to) {
    const auto n = static_cast<std::size_t>(to - client_at);
    const bool ok = write_all(server, std::string_view(from_client).substr(0, n));
    from_client.erase(0, n);
    client_at = to;
    return ok;
  }
  void drop_through(std::uint64_t to) {
    from_client.erase(0, static_cast<std::size_t>(to - client_at));
    client_at = to;
  }
  bool refused_now() {
    order.push_back({tag, refusal});
    refusal.reset();
    return answer_refusals();
  }
  // The refusals whose turn it is.
  bool answer_refusals() {
    // Stops at the first command without a refusal, since the server still owes that one an
    // answer. If a1 was passed on and a2 refused, the NO for a2 waits here until a1 is answered.
    while (!order.empty() && order.front().refusal) {
      if (!write_all(client, order.front().tag + " " + *order.front().refusal + "\r\n")) return false;
      order.pop_front();
    }
    return true;
  }

  void decide(const ImapUnit& unit) {
    tag = unit.tag;
    refusal.reset();
    const HostedServerOptions& o = proxy.options_;
    const bool is_append = unit.name == "APPEND";
    const ImapLiteral* first = unit.literal_list.empty() ? nullptr : &unit.literal_list.front();
    // A message of exactly append_limit bytes passes. One refused for its size does not reach
    // count_command, so it does not move the throttling count.
    if (is_append && first && o.append_limit && first->size > o.append_limit) {
      refusal = o.too_big;
      ++proxy.too_big_;
    } else if (proxy.count_command(unit.name)) {
      refusal = o.throttled;
      ++proxy.throttled_;
    }
    if (is_append && first) proxy.saw_append({first->size, first->synchronising, refusal.has_value()});
    // Queued before its bytes are forwarded, so the server's answer will find it. A refused
    // command is queued by refused_now instead, once the client has finished sending it or waits
    // at a literal.
    if (!refusal) order.push_back({tag, std::nullopt});
  }

  bool client_sent(std::string_view bytes) {
    from_client.append(bytes);
    for (const ImapUnitEvent& e : commands.read(bytes)) {
      switch (e.kind) {
        case ImapUnitEvent::Kind::Named: decide(e.unit); break;
        case ImapUnitEvent::Kind::AwaitsServer:
          if (!refusal) {
            if (!pass_through(e.at)) return false;
            break;
          }
          // The client waits for "+" and gets the refusal: it sends no
          // literal.
          drop_through(e.at);
          // The reader expects the literal's bytes next; without this reset it would swallow the
          // client's following commands as message data.
          commands.literal_refused();
          if (!refused_now()) return false;
          break;
        case ImapUnitEvent::Kind::Ended:
          if (!refusal) {
            if (!pass_through(e.at)) return false;
            break;
          }
          drop_through(e.at);
          if (!refused_now()) return false;
          break;
      }
    }
    // The command under way goes on as decided.
    const std::uint64_t known = commands.named_through();
    // An incomplete first line stays held, as nothing is decided about it yet. Past that line,
    // literal bytes are forwarded or dropped as they come, so a large message is not gathered in
    // memory first.
    if (known <= client_at) return true;
    if (refusal) {
      drop_through(known);
      return true;
    }
    return pass_through(known);
  }

  bool server_sent(std::string_view bytes) {
    from_server.append(bytes);
    for (const ImapUnitEvent& e : answers.read(bytes)) {
      if (e.kind != ImapUnitEvent::Kind::Ended) continue;
      const auto n = static_cast<std::size_t>(e.at - server_at);
      std::string unit = from_server.substr(0, n);
      from_server.erase(0, n);
      server_at = e.at;
      // An answer with literals is left alone, since message text in it could contain the word
      // CAPABILITY and changing it would break the announced sizes.
      if (e.unit.literals == 0) unit = rewritten(std::move(unit), proxy.options_);
      if (!write_all(client, unit)) return false;
      if (is_tagged(e.unit)) {
        const auto mine = std::find_if(order.begin(), order.end(),
                                       [&](const InOrder& c) { return !c.refusal && c.tag == e.unit.tag; });
        if (mine != order.end()) order.erase(mine);
        // The server's answer has been written above, so refusals that waited behind this command
        // now follow it in order.
        if (!answer_refusals()) return false;
      }
    }
    return true;
  }

  void relay() {
    std::vector<char> buf(1 << 16);
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    while (!proxy.stopping_) {
      // The timeout makes an idle connection look at stopping_ about every 100 ms, which lets the
      // destructor join this thread.
      if (::poll(fds, 2, 100) < 0) break;
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = ::recv(client, buf.data(), buf.size(), 0);
        if (n <= 0 || !client_sent(std::string_view(buf.data(), static_cast<std::size_t>(n)))) break;
      }
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = ::recv(server, buf.data(), buf.size(), 0);
        if (n <= 0 || !server_sent(std::string_view(buf.data(), static_cast<std::size_t>(n)))) break;
      }
    }
    ::close(server);
    ::close(client);
  }
};

HostedServerProxy::HostedServerProxy(HostedServerOptions options) : options_(std::move(options)) {
  const LoopbackListener listener = listen_on_loopback("hosted server proxy:");
  listen_fd_ = listener.fd;
  port_ = listener.port;
  acceptor_ = std::thread([this] { accept_loop(); });
}

HostedServerProxy::~HostedServerProxy() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  // The acceptor is joined first because it appends to relays_; after that the vector can be
  // walked without a lock.
  acceptor_.join();
  ::close(listen_fd_);
  for (auto& t : relays_) t.join();
}

bool HostedServerProxy::count_command(const std::string& name) {
  // The reader gives names in upper case, so refuse_only has to be written that way too, as in
  // "UID FETCH".
  if (options_.refuse_every == 0 || name == "LOGIN" || name == "AUTHENTICATE" || name == "CAPABILITY" ||
      name == "LOGOUT" || (!options_.refuse_only.empty() && name != options_.refuse_only)) {
    return false;
  }
  std::lock_guard lock(mu_);
  // With refuse_every at 3, the 3rd, 6th and 9th counted commands are refused, across connections,
  // until most_refusals is reached.
  if (++counted_ % options_.refuse_every != 0 || refusals_ >= options_.most_refusals) return false;
  ++refusals_;
  return true;
}

void HostedServerProxy::saw_append(AppendSeen seen) {
  std::lock_guard lock(mu_);
  appends_.push_back(seen);
}

std::vector<AppendSeen> HostedServerProxy::appends() const {
  std::lock_guard lock(mu_);
  return appends_;
}

void HostedServerProxy::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    int client = ::accept(listen_fd_, nullptr, nullptr);
    if (client < 0) continue;
    ++connections_;
    relays_.emplace_back([this, client] {
      int server = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(options_.upstream_port);
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(server);
        ::close(client);
        return;
      }
      no_delay(server);
      no_delay(client);
      // Fills the fields by position, so a field added to Link or moved there needs the same
      // change here.
      Link link{*this, client, server, {}, {}, {}, 0, {}, 0, std::nullopt, {}, {}};
      link.relay();
    });
  }
}

}  // namespace corvane::testing
