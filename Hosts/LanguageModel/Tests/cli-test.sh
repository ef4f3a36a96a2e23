#!/bin/sh
# Drives lumora-language-model in a fresh home: unavailable until configured, the key read from
# standard input into the secure item store and never written to the settings.
set -eu
cli="$1"
home="$2"
rm -rf "$home"
mkdir -p "$home"
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cli" status | grep -q 'unavailable (featuresNotEnabled)' || fail "available before it was configured"
[ -e "$home/data/lumora/vaultring" ] && fail "status created the secure item store"
echo 'sk-test' | "$cli" set-api-key 2>/dev/null && fail "a key was stored with no endpoint"

"$cli" configure http://127.0.0.1:9/v1 small-model --timeout 20 | grep -qx 'available' || fail "not available once configured"
echo 'sk-test-key' | "$cli" set-api-key
"$cli" status | grep -qx 'API key: stored' || fail "the key was not stored"
grep -rq 'sk-test-key' "$home/config" && fail "the key reached the settings"
grep -q 'small-model' "$home/config/lumora/defaults/com.zantic.LanguageModel.plist" || fail "the model name was not written"
"$cli" remove-api-key
"$cli" status | grep -qx 'API key: none' || fail "the key was not removed"
"$cli" configure ftp://127.0.0.1/ m | grep -q 'unavailable (other)' || fail "a bad endpoint was taken as available"
echo ok
