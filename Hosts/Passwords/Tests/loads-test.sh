#!/bin/sh
# What every run of the command line loads: none of the libraries only some commands need (the
# groups client's, ICU, libcrypto, libarchive and what they bring), and it exports none of its
# definitions of the functions of those it loads on first use.
# Arguments: lumora-passwords.
set -eu
program=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v readelf >/dev/null || fail "readelf is not installed"
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "no shared library is needed: not a dynamically linked program?"
for library in libcrypto libssl libicuuc libicudata libstdc++ libpq libcpp-httplib libarchive libxml2; do
    if echo "$needed" | grep -q "^$library\.so"; then fail "every run loads $library"; fi
done
exported=$(readelf --dyn-syms -W "$program" | awk '$7 != "UND" && $5 != "LOCAL" {print $8}' |
    grep -E '^(u_|ubrk_|utext_|BN_|CRYPTO_|ECDSA_|EC_|ERR_|EVP_|OPENSSL_|OSSL_|RAND_|d2i_|i2d_)' || true)
[ -z "$exported" ] || fail "the program exports its definitions of: $exported"
echo "loads: $(echo "$needed" | tr '\n' ' ')"
