// Routes that only record what a handler registers, as "METHOD /full/path", to
// check a module's route table (order included) without serving it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pkg/httpapi/api.h"

namespace tarvik::testsupport {

class RouteRecorder : public http::Routes {
 public:
  RouteRecorder(std::string prefix, std::vector<std::string>* out) : prefix_(std::move(prefix)), out_(out) {}
  void Handle(const std::string& method, const std::string& pattern, http::Handler) override {
    out_->push_back(method + " " + prefix_ + pattern);
  }
  void Any(const std::string& pattern, http::Handler) override { out_->push_back("ANY " + prefix_ + pattern); }
  std::unique_ptr<http::Routes> Group(const std::string& prefix) override {
    return std::make_unique<RouteRecorder>(prefix_ + prefix, out_);
  }

 private:
  std::string prefix_;
  std::vector<std::string>* out_;
};

}  // namespace tarvik::testsupport
