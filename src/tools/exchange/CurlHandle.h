#pragma once

#include <curl/curl.h>

#include <utility>

namespace kvl {

// One libcurl easy handle and the header list it uses, released together.
// Move-only, so that every request owns exactly one of each.
class TCurlHandle {
 public:
  TCurlHandle() : FCurl(curl_easy_init()) {}
  ~TCurlHandle() { Release(); }

  TCurlHandle(TCurlHandle&& other) noexcept
      : FCurl(std::exchange(other.FCurl, nullptr)),
        FHeaders(std::exchange(other.FHeaders, nullptr)) {}
  TCurlHandle& operator=(TCurlHandle&& other) noexcept {
    if (this != &other) {
      Release();
      FCurl = std::exchange(other.FCurl, nullptr);
      FHeaders = std::exchange(other.FHeaders, nullptr);
    }
    return *this;
  }
  TCurlHandle(const TCurlHandle&) = delete;
  TCurlHandle& operator=(const TCurlHandle&) = delete;

  CURL* Get() const { return FCurl; }
  explicit operator bool() const { return FCurl != nullptr; }

  // Appends one header line; false when libcurl could not take it.
  bool AddHeader(const char* line) {
    curl_slist* extended = curl_slist_append(FHeaders, line);
    if (extended == nullptr) return false;
    FHeaders = extended;
    return true;
  }
  curl_slist* Headers() const { return FHeaders; }

  // Forgets the options and headers of the last request; libcurl keeps the
  // handle's event loop for the next.
  void Reset() noexcept {
    if (FCurl != nullptr) curl_easy_reset(FCurl);
    if (FHeaders != nullptr) curl_slist_free_all(FHeaders);
    FHeaders = nullptr;
  }

 private:
  void Release() noexcept {
    if (FCurl != nullptr) curl_easy_cleanup(FCurl);
    if (FHeaders != nullptr) curl_slist_free_all(FHeaders);
    FCurl = nullptr;
    FHeaders = nullptr;
  }

  CURL* FCurl = nullptr;
  curl_slist* FHeaders = nullptr;
};

}  // namespace kvl
