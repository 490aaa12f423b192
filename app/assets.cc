// The embedded files: stored Brotli-compressed in the binary, decompressed on request.
#include <brotli/decode.h>

#include <span>

#include "app/config.h"

namespace tpn {
namespace assets_data {
// Both functions return a view of Brotli-compressed bytes, which find_asset passes to decompress.
std::span<const unsigned char> login_html();
std::span<const unsigned char> logo_png();
}  // namespace assets_data

namespace {

struct Entry {
  std::string_view path;
  std::string_view content_type;
  std::span<const unsigned char> (*data)();
};

// The type strings are literals, so the view that find_asset copies into an Asset stays valid for
// the whole run.
constexpr Entry kEntries[] = {
    {"/login.html", "text/html; charset=utf-8", &assets_data::login_html},
    {"/logo.png", "image/png", &assets_data::logo_png},
};

std::optional<std::string> decompress(std::span<const unsigned char> in) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (st == nullptr) return std::nullopt;
  std::string out;
  size_t avail_in = in.size();
  const uint8_t* next_in = in.data();
  // Set to this value only so that the loop is entered the first time.
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buf[16384];
    size_t avail_out = sizeof buf;
    uint8_t* next_out = buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // avail_out holds the unused rest of the buffer: when 9152 comes back, 16384 - 9152 = 7232
    // bytes are appended.
    out.append(reinterpret_cast<const char*>(buf), sizeof buf - avail_out);
  }
  BrotliDecoderDestroyInstance(st);
  // Truncated data ends the loop asking for more input, which counts as failure here, so a partial
  // file is never returned.
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Asset> find_asset(std::string_view path) {
  for (const Entry& e : kEntries) {
    // The match is exact, so "login.html" without its leading slash finds nothing.
    if (e.path != path) continue;
    auto bytes = decompress(e.data());
    if (!bytes) return std::nullopt;
    return Asset{std::move(*bytes), e.content_type};
  }
  return std::nullopt;
}

}  // namespace tpn
