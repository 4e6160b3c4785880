#!/usr/bin/env bash
# Makes throw-away certificates for the fake voice service, with P-256 keys so
# that it takes milliseconds:
#   OUT_DIR/ca.pem                           a test CA, for the client to trust
#   OUT_DIR/server.pem, server-key.pem       for 127.0.0.1 and localhost, signed by the CA
#   OUT_DIR/untrusted.pem, untrusted-key.pem the same names, self-signed: a client
#                                            that trusts only the CA must refuse it
# The CA's own key is removed at the end: nothing else is ever signed with it.
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 OUT_DIR" >&2; exit 2; }
mkdir -p "$1"
cd "$1"
# No user or system openssl.cnf: every field comes from this command line.
export OPENSSL_CONF=/dev/null
# Quiet on success; what openssl said, on failure.
quiet() { local said; said=$("$@" 2>&1) || { printf '%s\n' "$said" >&2; return 1; }; }
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1"; }
names=subjectAltName=IP:127.0.0.1,DNS:localhost

key ca-key.pem
openssl req -x509 -new -key ca-key.pem -out ca.pem -days 30 -subj "/CN=Kavri test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  -addext subjectKeyIdentifier=hash

key server-key.pem
openssl req -new -key server-key.pem -subj "/CN=127.0.0.1" |
  quiet openssl x509 -req -CA ca.pem -CAkey ca-key.pem -set_serial "0x$(openssl rand -hex 16)" -days 30 \
    -out server.pem -extfile <(printf '%s\n' basicConstraints=critical,CA:FALSE \
      keyUsage=critical,digitalSignature extendedKeyUsage=serverAuth "$names" \
      subjectKeyIdentifier=hash authorityKeyIdentifier=keyid,issuer)

key untrusted-key.pem
openssl req -x509 -new -key untrusted-key.pem -out untrusted.pem -days 30 -subj "/CN=127.0.0.1" \
  -addext basicConstraints=critical,CA:FALSE -addext "$names" -addext extendedKeyUsage=serverAuth

rm -f ca-key.pem
openssl verify -CAfile ca.pem server.pem >/dev/null
