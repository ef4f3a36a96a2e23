// OpenSSL's libcrypto on first use (OnFirstUse.h). The commands that read (show, code, list)
// call none of it but to start it, to wipe memory and to compare in constant time; passkeys,
// digests and keys of group sharing need the rest. Loading it at every start cost a third of
// what showing an account does, and most of the pages the program maps. A function the
// commands come to call that is not here links libcrypto again, which the test of what the
// program loads catches.
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <string.h>

#include <cstdarg>
#include <cstdint>
#include <mutex>

#include "OnFirstUse.h"

namespace {

// What OPENSSL_init_crypto was asked for before the library was loaded; the load starts it so.
std::mutex startMutex;
// Guarded by startMutex, as startOptions is. It goes from false to true once, and from then on
// OPENSSL_init_crypto forwards its calls instead of recording them.
bool loaded = false;
// The union of the options recorded so far; 0 means nobody has asked for a start.
std::uint64_t startOptions = 0;

// Gives the library's handle, opening it on the first call. The static is initialised once even
// when threads race: the others wait until the lambda has returned, so none gets the handle before
// the recorded start has run. The handle is kept for the life of the process, which keeps function
// pointers taken from it valid.
void* crypto() {
    static void* const library = [] {
        // Opened before the lock is taken: a start asked for by another thread meanwhile is still
        // recorded without waiting, and is picked up below.
        void* opened = lumora_passwords::openLibrary("libcrypto.so.3");
        std::lock_guard lock(startMutex);
        // With nothing recorded no start is made here; OpenSSL then initialises itself when its
        // functions first need it.
        if (startOptions != 0) {
            // Looked up in the opened library, not called by name: the name means the function
            // defined below, which would lock startMutex again and come back into crypto() while
            // its static is still being initialised.
            auto* start = reinterpret_cast<decltype(&OPENSSL_init_crypto)>(lumora_passwords::functionOf(opened, "OPENSSL_init_crypto"));
            start(startOptions, nullptr);
        }
        // Set under the same lock that covered reading startOptions. Were the lock released in
        // between, another thread could add an option after the start had used them, and that
        // option would be lost.
        loaded = true;
        return opened;
    }();
    return library;
}

}  // namespace

// Stands as the whole body of the forwarding functions, those with a result included, so its
// expansion has to return the result as well as make the call. The first argument is the
// function's name, the rest are its arguments in order.
#define LUMORA_CALL_CRYPTO(...) LUMORA_CALL_ON_FIRST_USE(crypto, __VA_ARGS__)

// Starting the library is left to its load (the options of every call made before it), unless
// it is loaded already or the call names settings of its own.
int OPENSSL_init_crypto(uint64_t opts, const OPENSSL_INIT_SETTINGS* settings) {
    {
        // The inner block ends the lock before the forwarding call. That call may be the one that
        // loads the library, and crypto() locks the same non-recursive mutex, so holding it there
        // would deadlock.
        std::lock_guard lock(startMutex);
        // Settings cannot be merged into a set of flags, so a call that brings them goes to the
        // library at once. If that loads it, the options recorded earlier are started first, then
        // this call is made with its own.
        if (!loaded && settings == nullptr) {
            // Flags add up across calls: 0x2 and then 0x8 are recorded as 0xA, and the load makes
            // one start with both.
            startOptions |= opts;
            // 1 is OpenSSL's value for success, so callers that check the result carry on, though
            // the library is not open yet.
            return 1;
        }
    }
    LUMORA_CALL_CRYPTO(OPENSSL_init_crypto, opts, settings);
}

// Wiping and comparing need no library: the wipe is one the compiler keeps, and the comparison
// takes as long whatever the bytes, as the library's do.
void OPENSSL_cleanse(void* ptr, size_t len) {
    // A null pointer or a zero length does nothing. A plain memset could be dropped by the
    // compiler when the memory is not read afterwards.
    if (ptr != nullptr && len != 0) ::explicit_bzero(ptr, len);
}

// Returns 0 for equal bytes and some other value if not. Unlike memcmp, the sign and size say
// nothing about order, so it cannot be used for sorting. A length of 0 counts as equal.
int CRYPTO_memcmp(const void* in_a, const void* in_b, size_t len) {
    // Read through volatile so that the compiler performs each read and cannot turn the loop into
    // one that stops at the first difference.
    const auto* a = static_cast<const volatile unsigned char*>(in_a);
    const auto* b = static_cast<const volatile unsigned char*>(in_b);
    unsigned char difference = 0;
    // A differing bit stays set to the end: 0x41 against 0x43 leaves 0x02, and later equal bytes
    // do not clear it. Leaving the loop early would show in the time where the first difference
    // is.
    for (size_t i = 0; i < len; ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference;
}

// The arguments after the type are the type's own: an elliptic curve's name, the bits of an RSA
// key, none for the other types.
EVP_PKEY* EVP_PKEY_Q_keygen(OSSL_LIB_CTX* libctx, const char* propq, const char* type, ...) {
    // Written out by hand because variable arguments cannot be passed on to another variadic
    // function as they are. decltype keeps the pointer's type variadic, which the calls below
    // need, and the lookup is done once.
    static auto* const real = reinterpret_cast<decltype(&EVP_PKEY_Q_keygen)>(lumora_passwords::functionOf(crypto(), "EVP_PKEY_Q_keygen"));
    std::va_list more;
    va_start(more, type);
    EVP_PKEY* key = nullptr;
    // Reading an argument the caller did not pass, or as another type, is undefined, so the type's
    // name decides what is read. The names are matched exactly, case included. For RSA the caller
    // must pass a size_t: size_t{2048}, not a plain 2048, which is an int.
    if (::strcmp(type, "EC") == 0) key = real(libctx, propq, type, va_arg(more, const char*));
    else if (::strcmp(type, "RSA") == 0 || ::strcmp(type, "RSA-PSS") == 0) key = real(libctx, propq, type, va_arg(more, size_t));
    else key = real(libctx, propq, type);
    // The result is held in key, not returned from each branch, so that va_end is reached
    // whichever branch ran.
    va_end(more);
    return key;
}

// From here on each function only forwards. Its parameters must match the OpenSSL header exactly:
// the header's declaration gives the definition its C linkage, and a differing parameter list
// would define a separate C++ overload that callers do not reach.
void BN_CTX_free(BN_CTX* c) { LUMORA_CALL_CRYPTO(BN_CTX_free, c); }
BN_CTX* BN_CTX_secure_new() { LUMORA_CALL_CRYPTO(BN_CTX_secure_new); }
BIGNUM* BN_bin2bn(const unsigned char* s, int len, BIGNUM* ret) { LUMORA_CALL_CRYPTO(BN_bin2bn, s, len, ret); }
int BN_bn2binpad(const BIGNUM* a, unsigned char* to, int tolen) { LUMORA_CALL_CRYPTO(BN_bn2binpad, a, to, tolen); }
// Writes the number in the machine's own byte order, the form OSSL_PARAM_construct_BN below
// expects in its buffer; BN_bn2binpad writes big-endian.
int BN_bn2nativepad(const BIGNUM* a, unsigned char* to, int tolen) { LUMORA_CALL_CRYPTO(BN_bn2nativepad, a, to, tolen); }
void BN_clear_free(BIGNUM* a) { LUMORA_CALL_CRYPTO(BN_clear_free, a); }
int BN_cmp(const BIGNUM* a, const BIGNUM* b) { LUMORA_CALL_CRYPTO(BN_cmp, a, b); }
int BN_is_negative(const BIGNUM* b) { LUMORA_CALL_CRYPTO(BN_is_negative, b); }
int BN_is_zero(const BIGNUM* a) { LUMORA_CALL_CRYPTO(BN_is_zero, a); }
BIGNUM* BN_secure_new() { LUMORA_CALL_CRYPTO(BN_secure_new); }
// OPENSSL_clear_free and OPENSSL_free are macros over this function and the next, which is where
// file and line come from. Memory the library allocated has to go back through them, not to
// free().
void CRYPTO_clear_free(void* ptr, size_t num, const char* file, int line) { LUMORA_CALL_CRYPTO(CRYPTO_clear_free, ptr, num, file, line); }
void CRYPTO_free(void* ptr, const char* file, int line) { LUMORA_CALL_CRYPTO(CRYPTO_free, ptr, file, line); }
void ECDSA_SIG_free(ECDSA_SIG* sig) { LUMORA_CALL_CRYPTO(ECDSA_SIG_free, sig); }
void ECDSA_SIG_get0(const ECDSA_SIG* sig, const BIGNUM** pr, const BIGNUM** ps) { LUMORA_CALL_CRYPTO(ECDSA_SIG_get0, sig, pr, ps); }
ECDSA_SIG* ECDSA_SIG_new() { LUMORA_CALL_CRYPTO(ECDSA_SIG_new); }
// On success the signature owns r and s, so the caller must not free them afterwards.
int ECDSA_SIG_set0(ECDSA_SIG* sig, BIGNUM* r, BIGNUM* s) { LUMORA_CALL_CRYPTO(ECDSA_SIG_set0, sig, r, s); }
void EC_GROUP_free(EC_GROUP* group) { LUMORA_CALL_CRYPTO(EC_GROUP_free, group); }
const BIGNUM* EC_GROUP_get0_order(const EC_GROUP* group) { LUMORA_CALL_CRYPTO(EC_GROUP_get0_order, group); }
EC_GROUP* EC_GROUP_new_by_curve_name(int nid) { LUMORA_CALL_CRYPTO(EC_GROUP_new_by_curve_name, nid); }
void EC_POINT_free(EC_POINT* point) { LUMORA_CALL_CRYPTO(EC_POINT_free, point); }
int EC_POINT_mul(const EC_GROUP* group, EC_POINT* r, const BIGNUM* n, const EC_POINT* q, const BIGNUM* m, BN_CTX* ctx) {
    LUMORA_CALL_CRYPTO(EC_POINT_mul, group, r, n, q, m, ctx);
}
EC_POINT* EC_POINT_new(const EC_GROUP* group) { LUMORA_CALL_CRYPTO(EC_POINT_new, group); }
size_t EC_POINT_point2oct(const EC_GROUP* group, const EC_POINT* p, point_conversion_form_t form, unsigned char* buf, size_t len,
                          BN_CTX* ctx) {
    LUMORA_CALL_CRYPTO(EC_POINT_point2oct, group, p, form, buf, len, ctx);
}
void ERR_clear_error() { LUMORA_CALL_CRYPTO(ERR_clear_error); }
void ERR_error_string_n(unsigned long e, char* buf, size_t len) { LUMORA_CALL_CRYPTO(ERR_error_string_n, e, buf, len); }
// The error queue is the library's and belongs to the calling thread, so errors have to be read on
// the thread whose call failed.
unsigned long ERR_get_error() { LUMORA_CALL_CRYPTO(ERR_get_error); }
int EVP_Digest(const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type, ENGINE* impl) {
    LUMORA_CALL_CRYPTO(EVP_Digest, data, count, md, size, type, impl);
}
int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s) { LUMORA_CALL_CRYPTO(EVP_DigestFinal_ex, ctx, md, s); }
int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) { LUMORA_CALL_CRYPTO(EVP_DigestInit_ex, ctx, type, impl); }
int EVP_DigestSign(EVP_MD_CTX* ctx, unsigned char* sigret, size_t* siglen, const unsigned char* tbs, size_t tbslen) {
    LUMORA_CALL_CRYPTO(EVP_DigestSign, ctx, sigret, siglen, tbs, tbslen);
}
int EVP_DigestSignInit(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey) {
    LUMORA_CALL_CRYPTO(EVP_DigestSignInit, ctx, pctx, type, e, pkey);
}
int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* d, size_t cnt) { LUMORA_CALL_CRYPTO(EVP_DigestUpdate, ctx, d, cnt); }
int EVP_DigestVerify(EVP_MD_CTX* ctx, const unsigned char* sigret, size_t siglen, const unsigned char* tbs, size_t tbslen) {
    LUMORA_CALL_CRYPTO(EVP_DigestVerify, ctx, sigret, siglen, tbs, tbslen);
}
int EVP_DigestVerifyInit(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey) {
    LUMORA_CALL_CRYPTO(EVP_DigestVerifyInit, ctx, pctx, type, e, pkey);
}
void EVP_MD_CTX_free(EVP_MD_CTX* ctx) { LUMORA_CALL_CRYPTO(EVP_MD_CTX_free, ctx); }
EVP_MD_CTX* EVP_MD_CTX_new() { LUMORA_CALL_CRYPTO(EVP_MD_CTX_new); }
EVP_MD* EVP_MD_fetch(OSSL_LIB_CTX* ctx, const char* algorithm, const char* properties) {
    LUMORA_CALL_CRYPTO(EVP_MD_fetch, ctx, algorithm, properties);
}
void EVP_PKEY_CTX_free(EVP_PKEY_CTX* ctx) { LUMORA_CALL_CRYPTO(EVP_PKEY_CTX_free, ctx); }
EVP_PKEY_CTX* EVP_PKEY_CTX_new_from_name(OSSL_LIB_CTX* libctx, const char* name, const char* propquery) {
    LUMORA_CALL_CRYPTO(EVP_PKEY_CTX_new_from_name, libctx, name, propquery);
}
EVP_PKEY_CTX* EVP_PKEY_CTX_new_from_pkey(OSSL_LIB_CTX* libctx, EVP_PKEY* pkey, const char* propquery) {
    LUMORA_CALL_CRYPTO(EVP_PKEY_CTX_new_from_pkey, libctx, pkey, propquery);
}
// In OpenSSL 3 these RSA settings are functions of their own and not macros over a control call,
// so each needs its forwarder.
int EVP_PKEY_CTX_set_rsa_mgf1_md(EVP_PKEY_CTX* ctx, const EVP_MD* md) { LUMORA_CALL_CRYPTO(EVP_PKEY_CTX_set_rsa_mgf1_md, ctx, md); }
int EVP_PKEY_CTX_set_rsa_oaep_md(EVP_PKEY_CTX* ctx, const EVP_MD* md) { LUMORA_CALL_CRYPTO(EVP_PKEY_CTX_set_rsa_oaep_md, ctx, md); }
int EVP_PKEY_CTX_set_rsa_padding(EVP_PKEY_CTX* ctx, int pad_mode) { LUMORA_CALL_CRYPTO(EVP_PKEY_CTX_set_rsa_padding, ctx, pad_mode); }
int EVP_PKEY_decrypt(EVP_PKEY_CTX* ctx, unsigned char* out, size_t* outlen, const unsigned char* in, size_t inlen) {
    LUMORA_CALL_CRYPTO(EVP_PKEY_decrypt, ctx, out, outlen, in, inlen);
}
int EVP_PKEY_decrypt_init(EVP_PKEY_CTX* ctx) { LUMORA_CALL_CRYPTO(EVP_PKEY_decrypt_init, ctx); }
int EVP_PKEY_derive(EVP_PKEY_CTX* ctx, unsigned char* key, size_t* keylen) { LUMORA_CALL_CRYPTO(EVP_PKEY_derive, ctx, key, keylen); }
int EVP_PKEY_derive_init(EVP_PKEY_CTX* ctx) { LUMORA_CALL_CRYPTO(EVP_PKEY_derive_init, ctx); }
int EVP_PKEY_derive_set_peer(EVP_PKEY_CTX* ctx, EVP_PKEY* peer) { LUMORA_CALL_CRYPTO(EVP_PKEY_derive_set_peer, ctx, peer); }
int EVP_PKEY_encrypt(EVP_PKEY_CTX* ctx, unsigned char* out, size_t* outlen, const unsigned char* in, size_t inlen) {
    LUMORA_CALL_CRYPTO(EVP_PKEY_encrypt, ctx, out, outlen, in, inlen);
}
int EVP_PKEY_encrypt_init(EVP_PKEY_CTX* ctx) { LUMORA_CALL_CRYPTO(EVP_PKEY_encrypt_init, ctx); }
int EVP_PKEY_eq(const EVP_PKEY* a, const EVP_PKEY* b) { LUMORA_CALL_CRYPTO(EVP_PKEY_eq, a, b); }
void EVP_PKEY_free(EVP_PKEY* pkey) { LUMORA_CALL_CRYPTO(EVP_PKEY_free, pkey); }
// No count goes with param: the library reads on until the end marker that
// OSSL_PARAM_construct_end makes.
int EVP_PKEY_fromdata(EVP_PKEY_CTX* ctx, EVP_PKEY** ppkey, int selection, OSSL_PARAM param[]) {
    LUMORA_CALL_CRYPTO(EVP_PKEY_fromdata, ctx, ppkey, selection, param);
}
int EVP_PKEY_fromdata_init(EVP_PKEY_CTX* ctx) { LUMORA_CALL_CRYPTO(EVP_PKEY_fromdata_init, ctx); }
// OpenSSL 3 maps the older names EVP_PKEY_bits and EVP_PKEY_size to the get_ functions by macro,
// so code using either name arrives here.
int EVP_PKEY_get_bits(const EVP_PKEY* pkey) { LUMORA_CALL_CRYPTO(EVP_PKEY_get_bits, pkey); }
int EVP_PKEY_get_bn_param(const EVP_PKEY* pkey, const char* key_name, BIGNUM** bn) {
    LUMORA_CALL_CRYPTO(EVP_PKEY_get_bn_param, pkey, key_name, bn);
}
int EVP_PKEY_get_octet_string_param(const EVP_PKEY* pkey, const char* key_name, unsigned char* buf, size_t max_buf_sz, size_t* out_sz) {
    LUMORA_CALL_CRYPTO(EVP_PKEY_get_octet_string_param, pkey, key_name, buf, max_buf_sz, out_sz);
}
int EVP_PKEY_get_size(const EVP_PKEY* pkey) { LUMORA_CALL_CRYPTO(EVP_PKEY_get_size, pkey); }
int EVP_PKEY_get_utf8_string_param(const EVP_PKEY* pkey, const char* key_name, char* str, size_t max_buf_sz, size_t* out_sz) {
    LUMORA_CALL_CRYPTO(EVP_PKEY_get_utf8_string_param, pkey, key_name, str, max_buf_sz, out_sz);
}
int EVP_PKEY_is_a(const EVP_PKEY* pkey, const char* name) { LUMORA_CALL_CRYPTO(EVP_PKEY_is_a, pkey, name); }
int EVP_PKEY_pairwise_check(EVP_PKEY_CTX* ctx) { LUMORA_CALL_CRYPTO(EVP_PKEY_pairwise_check, ctx); }
int EVP_PKEY_public_check(EVP_PKEY_CTX* ctx) { LUMORA_CALL_CRYPTO(EVP_PKEY_public_check, ctx); }
// The digest returned is the library's own static data: callers do not free it, unlike one from
// EVP_MD_fetch.
const EVP_MD* EVP_md5() { LUMORA_CALL_CRYPTO(EVP_md5); }
const EVP_MD* EVP_sha1() { LUMORA_CALL_CRYPTO(EVP_sha1); }
const EVP_MD* EVP_sha256() { LUMORA_CALL_CRYPTO(EVP_sha256); }
void OSSL_DECODER_CTX_free(OSSL_DECODER_CTX* ctx) { LUMORA_CALL_CRYPTO(OSSL_DECODER_CTX_free, ctx); }
int OSSL_DECODER_CTX_get_num_decoders(OSSL_DECODER_CTX* ctx) { LUMORA_CALL_CRYPTO(OSSL_DECODER_CTX_get_num_decoders, ctx); }
OSSL_DECODER_CTX* OSSL_DECODER_CTX_new_for_pkey(EVP_PKEY** pkey, const char* input_type, const char* input_struct,
                                                const char* keytype, int selection, OSSL_LIB_CTX* libctx, const char* propquery) {
    LUMORA_CALL_CRYPTO(OSSL_DECODER_CTX_new_for_pkey, pkey, input_type, input_struct, keytype, selection, libctx, propquery);
}
int OSSL_DECODER_from_data(OSSL_DECODER_CTX* ctx, const unsigned char** pdata, size_t* pdata_len) {
    LUMORA_CALL_CRYPTO(OSSL_DECODER_from_data, ctx, pdata, pdata_len);
}
void OSSL_ENCODER_CTX_free(OSSL_ENCODER_CTX* ctx) { LUMORA_CALL_CRYPTO(OSSL_ENCODER_CTX_free, ctx); }
int OSSL_ENCODER_CTX_get_num_encoders(OSSL_ENCODER_CTX* ctx) { LUMORA_CALL_CRYPTO(OSSL_ENCODER_CTX_get_num_encoders, ctx); }
OSSL_ENCODER_CTX* OSSL_ENCODER_CTX_new_for_pkey(const EVP_PKEY* pkey, int selection, const char* output_type,
                                                const char* output_struct, const char* propquery) {
    LUMORA_CALL_CRYPTO(OSSL_ENCODER_CTX_new_for_pkey, pkey, selection, output_type, output_struct, propquery);
}
int OSSL_ENCODER_to_data(OSSL_ENCODER_CTX* ctx, unsigned char** pdata, size_t* pdata_len) {
    LUMORA_CALL_CRYPTO(OSSL_ENCODER_to_data, ctx, pdata, pdata_len);
}
OSSL_PARAM OSSL_PARAM_construct_BN(const char* key, unsigned char* buf, size_t bsize) {
    LUMORA_CALL_CRYPTO(OSSL_PARAM_construct_BN, key, buf, bsize);
}
OSSL_PARAM OSSL_PARAM_construct_end() { LUMORA_CALL_CRYPTO(OSSL_PARAM_construct_end); }
// The parameter keeps the pointer and does not copy the bytes, so buf has to outlive every use of
// the parameter; the same goes for the number and string forms.
OSSL_PARAM OSSL_PARAM_construct_octet_string(const char* key, void* buf, size_t bsize) {
    LUMORA_CALL_CRYPTO(OSSL_PARAM_construct_octet_string, key, buf, bsize);
}
OSSL_PARAM OSSL_PARAM_construct_utf8_string(const char* key, char* buf, size_t bsize) {
    LUMORA_CALL_CRYPTO(OSSL_PARAM_construct_utf8_string, key, buf, bsize);
}
int RAND_bytes(unsigned char* buf, int num) { LUMORA_CALL_CRYPTO(RAND_bytes, buf, num); }
// The library moves *in past the bytes it read, so a caller that needs the start of its buffer
// passes a copy of the pointer.
ECDSA_SIG* d2i_ECDSA_SIG(ECDSA_SIG** a, const unsigned char** in, long len) { LUMORA_CALL_CRYPTO(d2i_ECDSA_SIG, a, in, len); }
int i2d_ECDSA_SIG(const ECDSA_SIG* a, unsigned char** out) { LUMORA_CALL_CRYPTO(i2d_ECDSA_SIG, a, out); }
