// libFuzzer target: public-key and signature decoding, and verification of a fixed file with
// whatever decodes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "selfupdate/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tpn::selfupdate;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Both as the manifest carries them (base64) and as the files themselves.
  auto key = decode_public_key(text);
  auto key_file = parse_public_key_file(text);
  auto sig = decode_signature(text);
  auto sig_file = parse_signature_file(text);
  static const std::uint8_t kFile[] = "MZ fuzz release";
  for (const auto* s : {&sig, &sig_file}) {
    if (!*s) continue;
    PublicKey k;
    k.key_id = (*s)->key_id;  // reach the signature checks, not only the key-id check
    CHECK(!verify(k, **s, kFile, "1.2.3"));  // an all-zero key verifies nothing
  }
  for (const auto* k : {&key, &key_file}) {
    if (*k && sig_file) (void)verify(**k, *sig_file, kFile, "");
  }
  (void)signed_version(text);
  return 0;
}
