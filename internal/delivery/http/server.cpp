#include "internal/delivery/http/server.h"

#include <httplib.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "internal/delivery/http/file_serving.h"
#include "internal/delivery/http/listener.h"
#include "internal/delivery/http/upload_spool.h"
#include "pkg/osx/files.h"
#include "pkg/osx/os.h"
#include "pkg/osx/socket.h"
#include "pkg/utils/files.h"
#include "pkg/response/response.h"

namespace tarvik::http {

namespace {

// A worker pool that grows when every worker is busy. Progress streams, long
// downloads and patch runs each hold a worker for minutes, so a fixed pool would
// starve; idle workers above the minimum leave after a minute.
class GrowingPool : public httplib::TaskQueue {
 public:
  GrowingPool(size_t min_workers, size_t max_workers) : min_(min_workers), max_(max_workers) {
    std::lock_guard lock(mu_);
    for (size_t i = 0; i < min_; ++i) SpawnLocked();
  }

  ~GrowingPool() override = default;

  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mu_);
    JoinFinishedLocked();
    jobs_.push_back(std::move(fn));
    if (idle_ < jobs_.size() && workers_.size() < max_) SpawnLocked();
    cv_.notify_one();
  }

  void shutdown() override {
    std::list<std::thread> all;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    // Workers finish the jobs still queued, then leave.
    while (true) {
      std::unique_lock lock(mu_);
      if (workers_.empty() && finished_.empty()) break;
      all.splice(all.end(), workers_);
      all.splice(all.end(), finished_);
      lock.unlock();
      for (auto& t : all)
        if (t.joinable()) t.join();
      all.clear();
    }
  }

 private:
  void SpawnLocked() {
    workers_.emplace_back();
    auto it = std::prev(workers_.end());
    *it = std::thread([this] { Run(); });
  }

  void JoinFinishedLocked() {
    for (auto& t : finished_)
      if (t.joinable()) t.join();
    finished_.clear();
  }

  void Run() {
    std::unique_lock lock(mu_);
    while (true) {
      ++idle_;
      bool got = cv_.wait_for(lock, std::chrono::seconds(60), [&] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (!jobs_.empty()) {
        auto fn = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        fn();
        lock.lock();
        continue;
      }
      if (stopping_) break;
      if (!got && workers_.size() > min_) break;  // idle for a minute above the minimum
    }
    // Hand our thread object to the finished list; someone else joins it. During
    // shutdown the list may already have been moved: then the joiner holds us.
    for (auto it = workers_.begin(); it != workers_.end(); ++it) {
      if (it->get_id() == std::this_thread::get_id()) {
        finished_.splice(finished_.end(), workers_, it);
        break;
      }
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::list<std::function<void()>> jobs_;
  std::list<std::thread> workers_;
  std::list<std::thread> finished_;
  size_t idle_ = 0;
  size_t min_, max_;
  bool stopping_ = false;
};

// Ends the stream once its time is over: the writer then reads as a gone client.
class SinkWriter : public StreamWriter {
 public:
  SinkWriter(httplib::DataSink& sink, std::chrono::steady_clock::time_point until) : sink_(sink), until_(until) {}
  bool Write(std::string_view data) override {
    if (!alive_ || Expired()) return false;
    if (data.empty()) return true;
    alive_ = sink_.write(data.data(), data.size());
    return alive_;
  }
  bool ClientAlive() override { return alive_ && !Expired() && sink_.is_writable(); }

 private:
  bool Expired() {
    if (std::chrono::steady_clock::now() >= until_) alive_ = false;
    return !alive_;
  }
  httplib::DataSink& sink_;
  std::chrono::steady_clock::time_point until_;
  bool alive_ = true;
};

// Counts the open streams, in all and per session.
class StreamSlots {
 public:
  bool Take(const std::string& owner, size_t max_all, size_t max_owner) {
    std::lock_guard lock(mu_);
    size_t& mine = by_owner_[owner];
    if (total_ >= max_all || mine >= max_owner) {
      if (mine == 0) by_owner_.erase(owner);
      return false;
    }
    ++mine;
    ++total_;
    return true;
  }
  void Give(const std::string& owner) {
    std::lock_guard lock(mu_);
    auto it = by_owner_.find(owner);
    if (it == by_owner_.end()) return;
    --total_;
    if (--it->second == 0) by_owner_.erase(it);
  }

 private:
  std::mutex mu_;
  size_t total_ = 0;
  std::map<std::string, size_t> by_owner_;
};

// Set by the request code when the connection must close after the reply (a
// body left unread); read by the worker that serves the connection.
thread_local bool t_close_after = false;
// The connection the worker serves, for the requests' client_connected.
thread_local osx::Socket t_conn_fd = osx::kNoSocket;
// Set by the request code when the request may have left freed memory behind
// in the allocator (a large body or reply, a long handler); read by the worker
// once the reply is sent and every buffer of the request is gone.
thread_local bool t_large_request = false;
// The stream of the connection the worker serves, for the body's arrival rule.
class ConnStream;
thread_local ConnStream* t_stream = nullptr;

// A request of this much body or reply, or whose handler ran this long, hands
// the memory it freed back once answered. Small, quick requests (progress polls
// while a job runs) leave the job's spare memory where it is.
constexpr size_t kLargeRequestBytes = size_t(256) << 10;
constexpr auto kLongRequest = std::chrono::milliseconds(250);

// A connection as httplib's request parser sees it: the header block the
// listener already read is served first, then the socket, with the long
// time-outs that apply once a request has been accepted.
class ConnStream : public httplib::Stream {
 public:
  ConnStream(Conn& c, std::chrono::seconds read_timeout, std::chrono::seconds write_timeout, osx::Socket spare_socket)
      : c_(c), read_ms_(Ms(read_timeout)), write_ms_(Ms(write_timeout)), spare_(spare_socket) {}
  ~ConnStream() override {
    c_.buf.erase(0, c_.pos);
    c_.pos = 0;
  }

  bool is_readable() const override { return c_.pos < c_.buf.size() || WaitFor(osx::kPollIn, read_ms_); }
  bool is_writable() const override { return WaitFor(osx::kPollOut, write_ms_); }

  ssize_t read(char* ptr, size_t size) override {
    if (c_.pos < c_.buf.size()) {
      size_t n = std::min(size, c_.buf.size() - c_.pos);
      std::memcpy(ptr, c_.buf.data() + c_.pos, n);
      c_.pos += n;
      body_got_ += n;
      return static_cast<ssize_t>(n);
    }
    while (true) {
      long n = osx::Recv(c_.fd, ptr, size);
      if (n >= 0) {
        body_got_ += static_cast<uint64_t>(n);
        return n;
      }
      if (!osx::WouldBlock()) return -1;
      int wait = read_ms_;
      bool by_rule = false;
      if (body_) {
        // The body keeps arriving at its least rate or is cut: a sender of a
        // byte a second holds its worker for the grace, not for the read time-out.
        auto due = body_start_ + grace_ + std::chrono::milliseconds(body_got_ * 1000 / rate_);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
          late_ = true;
          return -1;
        }
        if (left.count() + 1 < wait) {
          wait = static_cast<int>(left.count() + 1);
          by_rule = true;
        }
      }
      if (!WaitFor(osx::kPollIn, wait)) {
        if (by_rule) continue;  // the rule above decides
        return -1;
      }
    }
  }

  // From now on the body is read: after `grace` it must have come at `rate`
  // bytes a second on average, or the read fails and BodyLate() says why.
  void StartBody(std::chrono::seconds grace, size_t rate) {
    body_ = rate > 0;
    body_start_ = std::chrono::steady_clock::now();
    body_got_ = 0;
    grace_ = grace;
    rate_ = std::max<size_t>(rate, 1);
    late_ = false;
  }
  void EndBody() { body_ = false; }
  bool BodyLate() const { return late_; }

  ssize_t write(const char* ptr, size_t size) override {
    size_t done = 0;
    while (done < size) {
      // Asked before every send, not only after one that would block: Wine
      // takes a send on a full socket and keeps the bytes itself, so a slow
      // client would have the whole reply held in the server's memory.
      if (!WaitFor(osx::kPollOut, write_ms_)) return done > 0 ? static_cast<ssize_t>(done) : -1;
      long n = osx::Send(c_.fd, ptr + done, size - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && osx::WouldBlock()) continue;
      return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    return static_cast<ssize_t>(done);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.peer_ip;
    port = c_.peer_port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.local_ip;
    port = c_.local_port;
  }
  // httplib refuses descriptors at or above FD_SETSIZE, which it would hand to
  // select(); this stream never lets it select, so it sees a small one.
  socket_t socket() const override { return osx::SelectableSocket(c_.fd, spare_); }

 private:
  static int Ms(std::chrono::seconds s) {
    return static_cast<int>(
        std::min<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(s).count(), INT32_MAX));
  }
  bool WaitFor(short what, int ms) const {
    osx::PollItem p{c_.fd, what, 0};
    int n = osx::Poll(p, ms);
    return n > 0 && !(p.revents & (osx::kPollErr | osx::kPollNval)) && (p.revents & (what | osx::kPollHup));
  }

  Conn& c_;
  int read_ms_, write_ms_;
  osx::Socket spare_;
  bool body_ = false, late_ = false;
  std::chrono::steady_clock::time_point body_start_{};
  std::chrono::seconds grace_{0};
  uint64_t body_got_ = 0;
  size_t rate_ = 1;
};

// httplib's request parsing and reply writing, driven by our own connections.
class Engine : public httplib::Server {
 public:
  bool Serve(httplib::Stream& s, bool close_connection, bool& connection_closed) {
    return process_request(s, close_connection, connection_closed, nullptr);
  }
  // Streams and file bodies stop once the listening socket reads as invalid.
  void SetServing(socket_t s) { svr_sock_ = s; }
};

int64_t ContentLength(const httplib::Request& q) {
  if (!q.has_header("Content-Length")) return -1;
  const std::string v = q.get_header_value("Content-Length");
  int64_t n = 0;
  for (char ch : v) {
    if (ch < '0' || ch > '9' || n > (int64_t(1) << 50)) return std::numeric_limits<int64_t>::max();
    n = n * 10 + (ch - '0');
  }
  return v.empty() ? std::numeric_limits<int64_t>::max() : n;
}

bool HasBody(const httplib::Request& q) { return ContentLength(q) > 0 || q.has_header("Transfer-Encoding"); }

Request Translate(const httplib::Request& in) {
  Request r;
  r.method = in.method;
  r.target = in.target;
  r.protocol = in.version;
  size_t q = in.target.find('?');
  r.raw_path = in.target.substr(0, q);
  r.path = PathUnescape(r.raw_path);
  if (q != std::string::npos) r.query = ParseQuery(std::string_view(in.target).substr(q + 1));
  for (const auto& [k, v] : in.headers) r.headers.emplace(k, v);
  r.remote_addr = in.remote_addr;
  r.real_ip = in.remote_addr;
  if (osx::Socket fd = t_conn_fd; fd != osx::kNoSocket) r.client_connected = [fd] { return osx::PeerConnected(fd); };
  return r;
}

void ServeFile(const Request& req, const Response& ours, httplib::Response& out, const std::string& content_type) {
  FilePlan plan = PlanFile(req, ours.file_path);
  if (plan.status == 404) {
    out.status = 404;
    out.headers.erase("Content-Disposition");
    out.set_content("404 page not found\n", "text/plain; charset=utf-8");
    return;
  }
  out.status = plan.status == 200 ? ours.status : plan.status;
  for (const auto& [k, v] : plan.headers) out.set_header(k, v);
  if (plan.status == 304 || plan.status == 412 || plan.status == 416) {
    out.headers.erase("Content-Disposition");
    return;
  }
  std::string path = ours.file_path;
  uint64_t base = plan.offset;
  auto file = std::make_shared<std::ifstream>(osx::Path(path), std::ios::binary);
  if (!*file) {
    out.status = 404;
    out.set_content("404 page not found\n", "text/plain; charset=utf-8");
    return;
  }
  out.set_content_provider(
      static_cast<size_t>(plan.length), content_type,
      [file, base](size_t offset, size_t length, httplib::DataSink& sink) {
        char buf[64 * 1024];
        file->clear();
        file->seekg(static_cast<std::streamoff>(base + offset));
        size_t left = length;
        while (left > 0) {
          size_t n = std::min(left, sizeof buf);
          file->read(buf, static_cast<std::streamsize>(n));
          auto got = static_cast<size_t>(file->gcount());
          if (got == 0) return false;
          if (!sink.write(buf, got)) return false;
          left -= got;
        }
        return true;
      },
      // Closed before the response's cleanup runs: Windows cannot delete
      // a folder holding an open file, and an export's folder goes next.
      [file](bool) { file->close(); });
}

void Emit(const Request& req, Response& ours, const httplib::Request& hreq, httplib::Response& out,
          std::chrono::seconds stream_time) {
  out.status = ours.status;
  std::string ct = ours.Header("Content-Type");
  for (const auto& [k, v] : ours.headers) {
    if (HeaderEquals(k, "Content-Type") || HeaderEquals(k, "Content-Length")) continue;
    out.headers.emplace(k, v);
  }
  if (ours.stream) {
    // A compressed stream would sit in the compressor's buffer instead of reaching
    // the browser event by event.
    const_cast<httplib::Request&>(hreq).headers.erase("Accept-Encoding");
    auto fn = std::make_shared<std::function<void(StreamWriter&)>>(std::move(ours.stream));
    auto until = std::chrono::steady_clock::now() + stream_time;
    out.set_chunked_content_provider(ct.empty() ? "application/octet-stream" : ct,
                                     [fn, until](size_t, httplib::DataSink& sink) {
                                       SinkWriter w(sink, until);
                                       try {
                                         (*fn)(w);
                                       } catch (const std::exception& e) {
                                         std::cerr << "panic in stream: " << e.what() << "\n" << std::flush;
                                         w.Abort();
                                       } catch (...) {
                                         std::cerr << "panic in stream\n" << std::flush;
                                         w.Abort();
                                       }
                                       // false: httplib closes without the last chunk.
                                       if (w.Aborted()) return false;
                                       sink.done();
                                       return true;
                                     });
    return;
  }
  if (!ours.file_path.empty()) {
    // Ranges are worked out here; httplib must not apply them a second time.
    const_cast<httplib::Request&>(hreq).ranges.clear();
    ServeFile(req, ours, out, ct.empty() ? ContentTypeByExtension(ours.file_path) : ct);
    return;
  }
  if (!ours.body.empty() || !ct.empty()) out.set_content(ours.body, ct.empty() ? "text/plain; charset=utf-8" : ct);
}

}  // namespace

// One body being read, counted against the bound while it lasts.
class BodyTurn {
 public:
  static std::optional<BodyTurn> Take(std::atomic<size_t>& readers, size_t most) {
    if (readers.fetch_add(1) >= most) {
      readers.fetch_sub(1);
      return std::nullopt;
    }
    return BodyTurn(readers);
  }
  BodyTurn(BodyTurn&& o) noexcept : readers_(std::exchange(o.readers_, nullptr)) {}
  BodyTurn& operator=(BodyTurn&&) = delete;
  ~BodyTurn() {
    if (readers_ != nullptr) readers_->fetch_sub(1);
  }

 private:
  explicit BodyTurn(std::atomic<size_t>& r) : readers_(&r) {}
  std::atomic<size_t>* readers_;
};

struct Server::Impl {
  ServerOptions opts;
  Handler root;
  Engine svr;
  std::unique_ptr<Listener> listener;
  std::unique_ptr<GrowingPool> pool;
  std::atomic<size_t> body_readers{0};
  std::atomic<int> port{0};
  std::atomic<bool> running{false};
  std::atomic<bool> stopping{false};
  std::mutex mu;
  std::condition_variable cv;
  bool serving_done = false;
  StreamSlots streams;
  std::unique_ptr<SpoolFolder> spool_folder;  // while serving

  // A stream past its caps is answered at once instead of holding a worker.
  void BoundStream(const Request& req, Response& res) {
    std::string owner = req.session ? "s:" + req.session->token : "a:" + req.remote_addr;
    if (!streams.Take(owner, opts.max_streams, opts.max_streams_per_session)) {
      res.Reset(429);
      response::JSON(res, 429, "02", "Terlalu banyak aliran progres terbuka, tutup yang lain lalu coba lagi");
      return;
    }
    res.cleanup = [this, owner, prev = std::move(res.cleanup)] {
      streams.Give(owner);
      if (prev) prev();
    };
  }

  void Run(const httplib::Request& hreq, httplib::Response& hres, Request req) {
    Response res;
    const auto started = std::chrono::steady_clock::now();
    try {
      root(req, res);
      if (res.stream) BoundStream(req, res);
    } catch (const std::exception& e) {
      std::cerr << "panic: " << e.what() << "\n" << std::flush;
      res.Reset(500);
    } catch (...) {
      std::cerr << "panic: unknown exception\n" << std::flush;
      res.Reset(500);
    }
    t_large_request = t_large_request || req.body.size() >= kLargeRequestBytes || !req.files.empty() ||
                      res.body.size() >= kLargeRequestBytes || res.stream || !res.file_path.empty() ||
                      std::chrono::steady_clock::now() - started >= kLongRequest;
    Emit(req, res, hreq, hres, opts.max_stream_time);
    if (res.cleanup) {
      // A served file or stream is read after Run returns: clean up when httplib
      // releases the provider, which it does once the body is sent or dropped.
      if (hres.content_provider_) {
        auto prev = std::move(hres.content_provider_resource_releaser_);
        hres.content_provider_resource_releaser_ = [prev = std::move(prev), fn = std::move(res.cleanup)](bool ok) {
          if (prev) prev(ok);
          fn();
        };
      } else {
        res.cleanup();
      }
    }
  }

  // The most body bytes the request may send; 0 when it is refused as it stands.
  // Only a multipart body may pass max_body_bytes: its files go to disk.
  size_t BodyLimit(const httplib::Request& hreq) {
    Request probe = Translate(hreq);
    size_t limit = opts.body_limit ? opts.body_limit(probe) : opts.max_body_bytes;
    uint64_t cap = hreq.is_multipart_form_data() ? std::max<uint64_t>(opts.max_spooled_bytes, opts.max_body_bytes)
                                                 : opts.max_body_bytes;
    return static_cast<size_t>(std::min<uint64_t>(limit, cap));
  }

  std::string SpoolDir() const { return opts.spool_dir.empty() ? utils::GetUploadBaseDir() + "/tmp" : opts.spool_dir; }

  // Answers without reading the body, which stays unread: the connection
  // closes after the reply. status 413 marks a body over the limit.
  void Refuse(const httplib::Request& hreq, httplib::Response& hres, int body_status) {
    Request req = Translate(hreq);
    req.body_status = body_status;
    t_close_after = true;
    hres.set_header("Connection", "close");
    Run(hreq, hres, std::move(req));
  }

  void Plain(const httplib::Request& hreq, httplib::Response& hres) {
    Request req = Translate(hreq);
    req.body = hreq.body;
    for (const auto& [name, f] : hreq.files) {
      if (f.filename.empty())
        req.form.emplace(name, f.content);
      else
        req.files.push_back(FormFile{.field = name,
                                     .filename = f.filename,
                                     .content_type = f.content_type,
                                     .content = f.content,
                                     .path = {},
                                     .size = f.content.size()});
    }
    Run(hreq, hres, std::move(req));
  }

  void WithReader(const httplib::Request& hreq, httplib::Response& hres, const httplib::ContentReader& reader) {
    Request req = Translate(hreq);
    // Without Content-Length or Transfer-Encoding a request has no body; asking the
    // reader would wait for the client to close the connection.
    if (!hreq.has_header("Content-Length") && !hreq.has_header("Transfer-Encoding")) {
      Run(hreq, hres, std::move(req));
      return;
    }
    // The route and the session are checked before a byte of the body is read.
    size_t limit = BodyLimit(hreq);
    if (limit == 0) return Refuse(hreq, hres, 0);
    int64_t declared = ContentLength(hreq);
    if (declared > static_cast<int64_t>(limit)) return Refuse(hreq, hres, 413);
    // Bodies read at once are bounded: slow senders beyond the bound are
    // answered at once instead of each holding a worker.
    std::optional<BodyTurn> turn = BodyTurn::Take(body_readers, opts.max_body_readers);
    if (!turn) return Refuse(hreq, hres, 503);
    if (t_stream != nullptr) t_stream->StartBody(opts.body_grace, opts.body_min_rate);
    struct EndBody {
      ~EndBody() {
        if (t_stream != nullptr) t_stream->EndBody();
      }
    } end_body;
    size_t got = 0;
    bool over = false;
    auto count = [&](size_t len) {
      got += len;
      over = over || got > limit;
      return !over;
    };
    bool ok;
    // Removes the spooled files once the reply is made, whatever happened.
    std::optional<UploadSpool> spooled;
    if (hreq.is_multipart_form_data()) {
      auto& spool = spooled.emplace(spool_folder ? spool_folder->Path() : SpoolDir(), opts.spool_threshold);
      size_t parts = 0;
      ok = reader(
          [&](const httplib::MultipartFormData& f) {
            if (++parts > opts.max_form_parts) {
              over = true;
              return false;
            }
            spool.Begin(f.name, f.filename, f.content_type);
            return true;
          },
          [&](const char* data, size_t len) {
            if (!count(len)) return false;
            if (!spool.Append(data, len)) return false;
            // Text fields and small files stay in memory: they keep the memory cap.
            over = spool.HeldBytes() > opts.max_body_bytes;
            return !over;
          });
      ok = spool.Close() && ok;
      if (ok)
        spool.HandTo(req);
      else
        spool.Discard();
    } else {
      // One buffer of the announced size instead of a chain of doublings.
      if (declared > 0) req.body.reserve(static_cast<size_t>(declared));
      ok = reader([&](const char* data, size_t len) {
        if (!count(len)) return false;
        req.body.append(data, len);
        return true;
      });
    }
    // A body cut off or refused part way may have cost as much as one read whole.
    t_large_request = got >= kLargeRequestBytes;
    if (!ok) {
      req.body.clear();
      req.files.clear();
      req.form.clear();
      req.body_status = over || hres.status == 413 ? 413 : (t_stream != nullptr && t_stream->BodyLate()) ? 408 : 400;
      hres.status = -1;
      hres.set_header("Connection", "close");
      t_close_after = true;
    }
    Run(hreq, hres, std::move(req));
  }

  void Serve(std::unique_ptr<Conn> c) {
    t_close_after = false;
    t_large_request = false;
    t_conn_fd = c->fd;
    bool closed = false;
    bool last = stopping || c->served + 1 >= kKeepAliveMax;
    bool ok;
    {
      ConnStream strm(*c, opts.read_timeout, opts.write_timeout, listener->AnySocket());
      t_stream = &strm;
      ok = svr.Serve(strm, last, closed);
      t_stream = nullptr;
    }
    // The allocator keeps what a request freed in the worker's heap, for good:
    // given back here, once the request's own buffers are gone too.
    if (t_large_request) osx::ReturnFreeMemory();
    t_conn_fd = osx::kNoSocket;
    ++c->served;
    if (stopping) return;
    if (t_close_after) {
      c->draining = true;
      listener->Return(std::move(c));
      return;
    }
    if (!ok || closed || last) return;  // c's destructor closes it
    listener->Return(std::move(c));
  }

  static constexpr size_t kKeepAliveMax = 1000;
};

Server::Server(ServerOptions opts, Handler root) : impl_(std::make_unique<Impl>()) {
  // Request bodies up to the caps, and the work they start, must not stay
  // resident once answered.
  osx::MapLargeAllocations(size_t(1) << 20);
  impl_->opts = std::move(opts);
  impl_->root = std::move(root);
  auto& svr = impl_->svr;
  svr.set_read_timeout(impl_->opts.read_timeout);
  svr.set_write_timeout(impl_->opts.write_timeout);
  svr.set_payload_max_length(
      static_cast<size_t>(std::max<uint64_t>(impl_->opts.max_body_bytes, impl_->opts.max_spooled_bytes)));
  // What the Keep-Alive header announces: the listener closes a connection
  // that sends nothing for the header time-out.
  svr.set_keep_alive_timeout(impl_->opts.header_timeout.count());
  svr.set_keep_alive_max_count(Impl::kKeepAliveMax);

  Impl* impl = impl_.get();
  auto plain = [impl](const httplib::Request& q, httplib::Response& r) { impl->Plain(q, r); };
  auto reader = [impl](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& cr) {
    impl->WithReader(q, r, cr);
  };
  // Every path reaches our handler, a decoded line break included: a request
  // that matched no pattern would have its body read until the client closes.
  const std::string any = "[\\s\\S]*";
  svr.Get(any, plain);
  svr.Options(any, plain);
  svr.Post(any, reader);
  svr.Put(any, reader);
  svr.Patch(any, reader);
  svr.Delete(any, reader);
  svr.set_pre_routing_handler([impl](const httplib::Request& q, httplib::Response& r) {
    static const char* kReaders[] = {"POST", "PUT", "PATCH", "DELETE"};
    static const char* kPlain[] = {"GET", "HEAD", "OPTIONS"};
    for (const char* m : kReaders)
      if (q.method == m) return httplib::Server::HandlerResponse::Unhandled;
    // No route of ours takes a body with these methods: httplib would read it
    // whole into memory first, so it stays unread.
    if (HasBody(q)) {
      impl->Refuse(q, r, 0);
      return httplib::Server::HandlerResponse::Handled;
    }
    for (const char* m : kPlain)
      if (q.method == m) return httplib::Server::HandlerResponse::Unhandled;
    // Methods httplib does not route (CONNECT, TRACE, ...) still go through our
    // handler, which answers them with 404/405 behind the middleware.
    impl->Plain(q, r);
    return httplib::Server::HandlerResponse::Handled;
  });
  // A client that waits for "100 Continue" hears the refusal before it sends
  // the body.
  svr.set_expect_100_continue_handler([impl](const httplib::Request& q, httplib::Response& r) {
    size_t limit = impl->BodyLimit(q);
    if (limit > 0 && ContentLength(q) <= static_cast<int64_t>(limit)) return 100;
    impl->Refuse(q, r, limit == 0 ? 0 : 413);
    return r.status > 0 ? r.status : 400;
  });
  svr.set_exception_handler([](const httplib::Request&, httplib::Response& r, std::exception_ptr) {
    r.status = 500;
    r.body.clear();
  });
}

Server::~Server() {
  // A destructor has no one to tell: the server goes away whatever the shutdown answers.
  if (impl_->running) (void)Shutdown(std::chrono::seconds(30));
}

Status Server::ListenAndServe() {
  ListenerOptions lo;
  lo.host = impl_->opts.host;
  lo.port = impl_->opts.port;
  lo.header_timeout = impl_->opts.header_timeout;
  auto listener = std::make_unique<Listener>(lo);
  // After the updater's restart the old process lets go of the port shortly.
  auto until = std::chrono::steady_clock::now() + impl_->opts.bind_retry;
  for (;;) {
    auto st = listener->Bind();
    if (st) break;
    if (lo.port == 0 || std::chrono::steady_clock::now() >= until) return st;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    listener = std::make_unique<Listener>(lo);
  }
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->stopping) return {};
    impl_->listener = std::move(listener);
  }
  // Holding the port makes this the bank's only server; the spool folders of
  // ended processes go now, and requests spool into this process's own.
  impl_->spool_folder = std::make_unique<SpoolFolder>(impl_->SpoolDir());
  impl_->pool = std::make_unique<GrowingPool>(impl_->opts.min_workers, impl_->opts.max_workers);
  impl_->svr.SetServing(impl_->listener->AnySocket());
  impl_->port = impl_->listener->Port();
  if (impl_->opts.on_listening) impl_->opts.on_listening(impl_->port);
  impl_->running = true;
  Impl* impl = impl_.get();
  impl_->listener->Run([impl](std::unique_ptr<Conn> c) {
    auto held = std::make_shared<std::unique_ptr<Conn>>(std::move(c));
    impl->pool->enqueue([impl, held] { impl->Serve(std::move(*held)); });
  });
  // Requests in progress finish; streams see the server stopping.
  impl_->svr.SetServing(INVALID_SOCKET);
  impl_->pool->shutdown();
  impl_->spool_folder.reset();
  impl_->running = false;
  {
    std::lock_guard lock(impl_->mu);
    impl_->serving_done = true;
  }
  impl_->cv.notify_all();
  return {};
}

Status Server::Shutdown(std::chrono::milliseconds deadline) {
  std::unique_lock lock(impl_->mu);
  impl_->stopping = true;
  if (!impl_->listener) return {};
  impl_->listener->Stop();
  if (!impl_->cv.wait_for(lock, deadline, [&] { return impl_->serving_done; }))
    return Fail("context deadline exceeded");
  return {};
}

int Server::BoundPort() const { return impl_->port; }
bool Server::IsRunning() const { return impl_->running; }

}  // namespace tarvik::http
