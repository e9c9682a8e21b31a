// An output asked as a clerk's page asks it: the reply 409 of a report whose
// results are not final names what is due, and the page sends the request again
// confirming exactly that (in the JSON body, or in the query for a body-less
// download).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/httptest.h"

namespace tarvik::testsupport {

// The request again with the confirmation the refusal `r` names; `r` itself
// when it is no such refusal.
template <typename Server>
Reply ConfirmNotFinal(Server& server, const Reply& r, const std::string& path, const std::string& body,
                      const http::Headers& headers) {
  if (r.status != 409) return r;
  auto refusal = nlohmann::json::parse(r.body, nullptr, false);
  if (!refusal.is_object() || !refusal.contains("konfirmasiBelumFinal")) return r;
  const std::string confirm = refusal["konfirmasiBelumFinal"].get<std::string>();
  if (body.empty())
    return server.Post(path + (path.find('?') == std::string::npos ? "?" : "&") + "konfirmasiBelumFinal=" + confirm,
                       "", headers);
  auto j = nlohmann::json::parse(body);
  j["konfirmasiBelumFinal"] = confirm;
  return server.Post(path, j.dump(), headers);
}

template <typename Server>
Reply PostConfirmingNotFinal(Server& server, const std::string& path, const std::string& body,
                             const http::Headers& headers) {
  return ConfirmNotFinal(server, server.Post(path, body, headers), path, body, headers);
}

// A body-less download (GET) confirming what its refusal names, as the page does.
template <typename Server>
Reply GetConfirmingNotFinal(Server& server, const std::string& path, const http::Headers& headers) {
  auto r = server.Get(path, headers);
  if (r.status != 409) return r;
  auto refusal = nlohmann::json::parse(r.body, nullptr, false);
  if (!refusal.is_object() || !refusal.contains("konfirmasiBelumFinal")) return r;
  const std::string confirm = refusal["konfirmasiBelumFinal"].template get<std::string>();
  const std::string again = path + (path.find('?') == std::string::npos ? "?" : "&") + "konfirmasiBelumFinal=" + confirm;
  return server.Get(again, headers);
}

}  // namespace tarvik::testsupport
