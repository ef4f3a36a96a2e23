/*
 * Turns OpenSSL's error queue into Error values and moves keys between DER and EVP_PKEY handles
 * for the key classes. Decoding hands back a uniquely owned key, which share() then converts into
 * the reference-counted handle.
 */
#include "Outside/Crypto/OpenSslSupport.h"

#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>

namespace outside::crypto::detail {

Error opensslError(CryptoErrorCode code, const std::string& what) {
    std::string message = what;
    // ERR_get_error() pops the oldest entry first, so the last one read is the most recent
    // failure.
    unsigned long last = 0;
    while (unsigned long e = ERR_get_error()) last = e;
    if (last != 0) {
        char reason[256];
        ERR_error_string_n(last, reason, sizeof reason);
        message += " (";
        message += reason;
        message += ")";
    }
    return makeError(code, std::move(message));
}

std::shared_ptr<evp_pkey_st> share(PKeyPtr key) {
    return std::shared_ptr<evp_pkey_st>(key.release(), EVP_PKEY_free);
}

Result<SecureBytes> encodeDer(const EVP_PKEY* key, int selection, const char* structure) {
    std::unique_ptr<OSSL_ENCODER_CTX, Deleter<OSSL_ENCODER_CTX_free>> ctx(
        OSSL_ENCODER_CTX_new_for_pkey(key, selection, "DER", structure, nullptr));
    unsigned char* data = nullptr;
    std::size_t size = 0;
    if (!ctx || OSSL_ENCODER_CTX_get_num_encoders(ctx.get()) == 0 ||
        OSSL_ENCODER_to_data(ctx.get(), &data, &size) != 1)
        return opensslError(CryptoErrorCode::internal, std::string("Could not encode the key as ") + structure);
    SecureBytes out(data, data + size);
    // OpenSSL allocated this buffer, and it may hold a private key, so it is cleared as well as
    // freed.
    OPENSSL_clear_free(data, size);
    return out;
}

Result<PKeyPtr> decodeDer(ByteView der, int selection, const char* structure, const char* keyType) {
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, Deleter<OSSL_DECODER_CTX_free>> ctx(
        OSSL_DECODER_CTX_new_for_pkey(&raw, "DER", structure, keyType, selection, nullptr, nullptr));
    if (!ctx || OSSL_DECODER_CTX_get_num_decoders(ctx.get()) == 0)
        return opensslError(CryptoErrorCode::internal, "No decoder for the key format");
    const unsigned char* cursor = der.data();
    std::size_t left = der.size();
    // Empty input never reaches the decoder and is reported as invalidKey. On success `left` is
    // the count of bytes not consumed.
    const bool decoded = !der.empty() && OSSL_DECODER_from_data(ctx.get(), &cursor, &left) == 1;
    // Takes ownership before any check, so a key is freed on the refusals below too.
    PKeyPtr key(raw);
    if (!decoded || !key)
        return opensslError(CryptoErrorCode::invalidKey, std::string("The bytes are not a DER ") + structure);
    if (left != 0) return makeError(CryptoErrorCode::invalidKey, "Trailing bytes after the DER key");
    if (!EVP_PKEY_is_a(key.get(), keyType))
        return makeError(CryptoErrorCode::invalidKey, std::string("The DER key is not of type ") + keyType);
    return key;
}

}  // namespace outside::crypto::detail
