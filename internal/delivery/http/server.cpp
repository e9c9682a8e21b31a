#include "internal/delivery/http/server.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <list>
#include <mutex>
#include <thread>

#include "internal/delivery/http/file_serving.h"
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

class SinkWriter : public StreamWriter {
 public:
  explicit SinkWriter(httplib::DataSink& sink) : sink_(sink) {}
  bool Write(std::string_view data) override {
    if (!alive_) return false;
    if (data.empty()) return true;
    alive_ = sink_.write(data.data(), data.size());
    return alive_;
  }
  bool ClientAlive() override { return alive_ && sink_.is_writable(); }

 private:
  httplib::DataSink& sink_;
  bool alive_ = true;
};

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
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (!*file) {
    out.status = 404;
    out.set_content("404 page not found\n", "text/plain; charset=utf-8");
    return;
  }
  out.set_content_provider(static_cast<size_t>(plan.length), content_type,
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
                           });
}

void Emit(const Request& req, Response& ours, const httplib::Request& hreq, httplib::Response& out) {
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
    out.set_chunked_content_provider(ct.empty() ? "application/octet-stream" : ct,
                                     [fn](size_t, httplib::DataSink& sink) {
                                       SinkWriter w(sink);
                                       try {
                                         (*fn)(w);
                                       } catch (const std::exception& e) {
                                         std::cerr << "panic in stream: " << e.what() << "\n" << std::flush;
                                       } catch (...) {
                                         std::cerr << "panic in stream\n" << std::flush;
                                       }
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

struct Server::Impl {
  ServerOptions opts;
  Handler root;
  httplib::Server svr;
  std::atomic<int> port{0};
  std::mutex mu;
  std::condition_variable cv;
  bool serving_done = false;

  void Run(const httplib::Request& hreq, httplib::Response& hres, Request req) {
    Response res;
    try {
      root(req, res);
    } catch (const std::exception& e) {
      std::cerr << "panic: " << e.what() << "\n" << std::flush;
      res.Reset(500);
    } catch (...) {
      std::cerr << "panic: unknown exception\n" << std::flush;
      res.Reset(500);
    }
    Emit(req, res, hreq, hres);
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

  void Plain(const httplib::Request& hreq, httplib::Response& hres) {
    Request req = Translate(hreq);
    req.body = hreq.body;
    for (const auto& [name, f] : hreq.files) {
      if (f.filename.empty())
        req.form.emplace(name, f.content);
      else
        req.files.push_back(FormFile{name, f.filename, f.content_type, f.content});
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
    bool ok;
    if (hreq.is_multipart_form_data()) {
      std::vector<FormFile> parts;
      ok = reader(
          [&](const httplib::MultipartFormData& f) {
            parts.push_back(FormFile{f.name, f.filename, f.content_type, ""});
            return true;
          },
          [&](const char* data, size_t len) {
            if (!parts.empty()) parts.back().content.append(data, len);
            return true;
          });
      for (auto& p : parts) {
        if (p.filename.empty())
          req.form.emplace(p.field, std::move(p.content));
        else
          req.files.push_back(std::move(p));
      }
    } else {
      ok = reader([&](const char* data, size_t len) {
        req.body.append(data, len);
        return true;
      });
    }
    if (!ok) {
      req.body.clear();
      req.files.clear();
      req.form.clear();
      req.body_status = hres.status == 413 ? 413 : 400;
      hres.status = -1;
      hres.set_header("Connection", "close");
    }
    Run(hreq, hres, std::move(req));
  }
};

Server::Server(ServerOptions opts, Handler root) : impl_(std::make_unique<Impl>()) {
  impl_->opts = std::move(opts);
  impl_->root = std::move(root);
  auto& svr = impl_->svr;
  size_t min_w = impl_->opts.min_workers, max_w = impl_->opts.max_workers;
  svr.new_task_queue = [min_w, max_w] { return new GrowingPool(min_w, max_w); };
  svr.set_read_timeout(impl_->opts.read_timeout);
  svr.set_write_timeout(impl_->opts.write_timeout);
  svr.set_keep_alive_timeout(impl_->opts.idle_timeout.count());
  svr.set_keep_alive_max_count(1000);
  svr.set_payload_max_length(impl_->opts.max_body_bytes);

  Impl* impl = impl_.get();
  auto plain = [impl](const httplib::Request& q, httplib::Response& r) { impl->Plain(q, r); };
  auto reader = [impl](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& cr) {
    impl->WithReader(q, r, cr);
  };
  svr.Get(".*", plain);
  svr.Options(".*", plain);
  svr.Post(".*", reader);
  svr.Put(".*", reader);
  svr.Patch(".*", reader);
  svr.Delete(".*", reader);
  // Methods httplib does not route (CONNECT, TRACE, ...) still go through our
  // handler, which answers them with 404/405 behind the middleware.
  svr.set_pre_routing_handler([impl](const httplib::Request& q, httplib::Response& r) {
    static const char* kRouted[] = {"GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH", "DELETE"};
    for (const char* m : kRouted)
      if (q.method == m) return httplib::Server::HandlerResponse::Unhandled;
    impl->Plain(q, r);
    return httplib::Server::HandlerResponse::Handled;
  });
  // The library's default also sets SO_REUSEPORT, which lets a second server bind
  // the same port silently; a taken port must fail the start instead.
  svr.set_socket_options([](socket_t sock) {
    int yes = 1;
#ifdef _WIN32
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof(yes));
#else
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof(yes));
#endif
  });
  svr.set_exception_handler([](const httplib::Request&, httplib::Response& r, std::exception_ptr) {
    r.status = 500;
    r.body.clear();
  });
}

Server::~Server() {
  if (impl_->svr.is_running()) impl_->svr.stop();
}

namespace {

bool BindWithRetry(httplib::Server& svr, const std::string& host, int port, std::chrono::milliseconds retry) {
  auto until = std::chrono::steady_clock::now() + retry;
  for (;;) {
    if (svr.bind_to_port(host, port)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

Status Server::ListenAndServe() {
  auto& svr = impl_->svr;
  int port = impl_->opts.port;
  if (port == 0) {
    port = svr.bind_to_any_port(impl_->opts.host);
    if (port <= 0) return Fail("listen tcp " + impl_->opts.host + ":0: bind failed");
  } else if (!BindWithRetry(svr, impl_->opts.host, port, impl_->opts.bind_retry)) {
    return Fail("listen tcp " + impl_->opts.host + ":" + std::to_string(port) + ": bind: address already in use");
  }
  impl_->port = port;
  bool ok = svr.listen_after_bind();
  {
    std::lock_guard lock(impl_->mu);
    impl_->serving_done = true;
  }
  impl_->cv.notify_all();
  if (!ok && impl_->port == 0) return Fail("server stopped with an error");
  return {};
}

Status Server::Shutdown(std::chrono::milliseconds deadline) {
  impl_->svr.stop();
  std::unique_lock lock(impl_->mu);
  if (!impl_->cv.wait_for(lock, deadline, [&] { return impl_->serving_done; }))
    return Fail("context deadline exceeded");
  return {};
}

int Server::BoundPort() const { return impl_->port; }
bool Server::IsRunning() const { return impl_->svr.is_running(); }

}  // namespace tarvik::http
