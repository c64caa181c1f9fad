#!/bin/sh
# Makes a throw-away code-signing CA and a certificate it issued, for tests of signing:
#   make-signing-key.sh DIR
# writes DIR/ca.pem (the CA, to verify against), DIR/signing.p12 (the certificate with its key)
# and DIR/password (the PKCS#12 file's password, the form SIGN_PASSWORD_FILE takes).
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"
cat >openssl.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = dorrin test code-signing CA
[ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 7 \
  -config openssl.cnf -extensions ca 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
  -subj "/CN=dorrin test signer" 2>/dev/null
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem \
  -days 7 -extfile openssl.cnf -extensions signer 2>/dev/null
# A password with a space and a quote, as real ones may have.
printf '%s\n' "test pass 'word' $(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')" >password
chmod 600 password
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signing.p12 \
  -passout file:password
rm -f ca.key signer.key signer.csr ca.srl
