// SLIK's two kinds of report and the menus that hold them. The lifecycle, job,
// workbook import and text-load routes are open to "Proses Laporan" and to
// "Pelaporan Lunas" alike (access/route_menus.cpp); each menu acts only on its own
// kind: the monthly reports (SLIK) are Proses Laporan's, the paid-off reports
// (SLIK_LUNAS) Pelaporan Lunas'. Each check answers true, or writes 403 "01"
// "Akses ditolak: butuh menu …" naming the menu of the kind and answers false.
#pragma once

#include <string_view>

#include "pkg/httpapi/api.h"

namespace tarvik::http::slik {

// The kind named by a registry code; another code is left to the request's own checks.
bool AdmitKode(const Request& req, Response& res, std::string_view kode);
// The kind named by a report prefix (the patterns tell them apart); a prefix of
// neither pattern is left to the request's own checks.
bool AdmitPrefix(const Request& req, Response& res, std::string_view prefix);

}  // namespace tarvik::http::slik
