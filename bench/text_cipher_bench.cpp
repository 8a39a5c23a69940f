// Throughput of EncryptText and DecryptText against OpenSSL's DES-ECB through EVP (legacy
// provider, own library context) on the same zero-filled bytes and key; both sides build the
// key schedule on every call. The ratios are printed after the figures.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <string>

#include "bench/ratios.h"
#include "launcher/support/text_cipher.h"

namespace {

// Eight bytes, the length of one DES key; run hands these same bytes to EVP, so both sides encrypt
// with an identical key.
const std::string kKey = "Nx8#key!";

// Cycles through 'a' to 'z' by index, so each run gets the same bytes: index 27 gives 'b' (27 % 26
// = 1).
std::string asciiText(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

// GBK bytes that are no UTF-8: DecryptText tries the conversion, fails and keeps them.
std::string gbkText(std::size_t size) {
  // The pattern is appended whole until the text is long enough, then trimmed to exactly `size`
  // bytes, so the GBK runs use the same sizes as the ASCII ones.
  std::string text;
  while (text.size() < size) text += "会员卡密码";
  return text.substr(0, size);
}

std::string zeroFilled(std::string text) {
  // Rounds up to whole 8-byte DES blocks with zero bytes, because run turns padding off: 16 stays
  // 16, and 13 becomes (13 + 7) / 8 * 8 = 16.
  text.resize((text.size() + 7) / 8 * 8, '\0');
  return text;
}

// OpenSSL 3 keeps single DES in the legacy provider; a library context of its own leaves the
// process-wide providers as they are.
class EvpDesEcb {
 public:
  // Members are made in declaration order, each from the ones before; any handle can come back
  // null, and ready() checks the two that run needs.
  EvpDesEcb()
      : libctx_(OSSL_LIB_CTX_new()),
        legacy_(OSSL_PROVIDER_load(libctx_, "legacy")),
        default_(OSSL_PROVIDER_load(libctx_, "default")),
        cipher_(EVP_CIPHER_fetch(libctx_, "DES-ECB", nullptr)),
        ctx_(EVP_CIPHER_CTX_new()) {}
  // Frees in reverse order of creation; the provider unloads are guarded because a load may have
  // returned null.
  ~EvpDesEcb() {
    EVP_CIPHER_CTX_free(ctx_);
    EVP_CIPHER_free(cipher_);
    if (default_) OSSL_PROVIDER_unload(default_);
    if (legacy_) OSSL_PROVIDER_unload(legacy_);
    OSSL_LIB_CTX_free(libctx_);
  }
  // Copying would free the same OpenSSL handles twice, once in each destructor.
  EvpDesEcb(const EvpDesEcb&) = delete;
  EvpDesEcb& operator=(const EvpDesEcb&) = delete;

  bool ready() const { return cipher_ != nullptr && ctx_ != nullptr; }

  // Whole blocks in, whole blocks out; false when OpenSSL reports a failure.
  bool run(const std::string& in, std::string& out, bool encrypt) {
    // The key is set on every call through EVP_CipherInit_ex2, so each run pays for its key
    // schedule.
    const auto* key = reinterpret_cast<const unsigned char*>(kKey.data());
    // With padding off and whole blocks in, Update and Final together write exactly in.size()
    // bytes; the last condition checks that sum. Each step runs only when the one before returned
    // 1.
    out.resize(in.size());
    int written = 0, last = 0;
    return EVP_CipherInit_ex2(ctx_, cipher_, key, nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
           EVP_CIPHER_CTX_set_padding(ctx_, 0) == 1 &&
           EVP_CipherUpdate(ctx_, reinterpret_cast<unsigned char*>(out.data()), &written,
                            reinterpret_cast<const unsigned char*>(in.data()),
                            static_cast<int>(in.size())) == 1 &&
           EVP_CipherFinal_ex(ctx_, reinterpret_cast<unsigned char*>(out.data()) + written,
                              &last) == 1 &&
           static_cast<std::size_t>(written + last) == in.size();
  }

 private:
  OSSL_LIB_CTX* libctx_;
  OSSL_PROVIDER* legacy_;
  OSSL_PROVIDER* default_;
  EVP_CIPHER* cipher_;
  EVP_CIPHER_CTX* ctx_;
};

// Bytes are counted as plaintext bytes, so the larger hex output does not enter the figure.
void EncryptText(benchmark::State& state) {
  const std::string text = asciiText(state.range(0));
  for (auto _ : state) {
    std::string hex = launcher::EncryptText(text, kKey);
    benchmark::DoNotOptimize(hex);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void DecryptText(benchmark::State& state) {
  // The ciphertext is made once before the loop, so only decryption is timed.
  const std::string hex = launcher::EncryptText(asciiText(state.range(0)), kKey);
  for (auto _ : state) {
    std::string text = launcher::DecryptText(hex, kKey);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void DecryptTextGbk(benchmark::State& state) {
  // Same as DecryptText but on GBK input, so each call also pays for the failed conversion.
  const std::string hex = launcher::EncryptText(gbkText(state.range(0)), kKey);
  for (auto _ : state) {
    std::string text = launcher::DecryptText(hex, kKey);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void opensslDesEcb(benchmark::State& state, bool encrypt) {
  // Without the legacy provider the fetch fails and the run is skipped rather than measured.
  EvpDesEcb des;
  if (!des.ready()) {
    state.SkipWithError("OpenSSL's DES-ECB is not available");
    return;
  }
  // For decryption, `in` is overwritten with the ciphertext of that padded text, so both
  // directions work on the same number of blocks.
  std::string in = zeroFilled(asciiText(state.range(0))), out;
  if (!encrypt && !des.run(zeroFilled(asciiText(state.range(0))), in, true)) {
    state.SkipWithError("DES-ECB failed");
    return;
  }
  for (auto _ : state) {
    // A failure stops the loop with break, so the byte count below is still set for the iterations
    // done.
    if (!des.run(in, out, encrypt)) {
      state.SkipWithError("DES-ECB failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  // For the registered sizes, all multiples of 8, range(0) equals the padded length.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void OpensslDesEcbEncrypt(benchmark::State& state) { opensslDesEcb(state, true); }
void OpensslDesEcbDecrypt(benchmark::State& state) { opensslDesEcb(state, false); }

// Google Benchmark names these runs "EncryptText/16" and so on; main pairs them by those names.
BENCHMARK(EncryptText)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(OpensslDesEcbEncrypt)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(DecryptText)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(DecryptTextGbk)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(OpensslDesEcbDecrypt)->Arg(16)->Arg(256)->Arg(4096);

}  // namespace

int main(int argc, char** argv) {
  // Both the ASCII and the GBK decrypt runs are divided by the same OpenSSL decrypt run at that
  // size.
  bench::Pairs pairs;
  for (const char* size : {"16", "256", "4096"}) {
    // n turns "256" into "/256" to match the benchmark names; bytes turns it into ", 256 B" for
    // the row label.
    const std::string n = std::string("/") + size, bytes = std::string(", ") + size + " B";
    pairs.push_back({"EncryptText" + n, "OpensslDesEcbEncrypt" + n, "EncryptText" + bytes,
                     "OpenSSL DES-ECB encrypt"});
    pairs.push_back({"DecryptText" + n, "OpensslDesEcbDecrypt" + n, "DecryptText" + bytes,
                     "OpenSSL DES-ECB decrypt"});
    pairs.push_back({"DecryptTextGbk" + n, "OpensslDesEcbDecrypt" + n, "DecryptText of GBK" + bytes,
                     "OpenSSL DES-ECB decrypt"});
  }
  return bench::runWithRatios(argc, argv, pairs);
}
