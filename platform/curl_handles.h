// libcurl's handles, each released by its owner: never cleaned up by hand.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace qy::platform {

struct TCurlEasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct TCurlMultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

using TCurlEasy = std::unique_ptr<CURL, TCurlEasyCleanup>;
using TCurlMulti = std::unique_ptr<CURLM, TCurlMultiCleanup>;

}  // namespace qy::platform
