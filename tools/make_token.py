#!/usr/bin/python3
"""Encrypts a token to a public JWK as compact JWE (ECDH-ES, A256GCM) with jwcrypto, a JOSE
implementation independent of tanrel's own. Used by the tests and the development service.

    make_token.py --jwk '{"kty":"EC",...}' --in plaintext.txt [--header '{"zip":"DEF"}']
"""
import argparse
import json
import sys

from jwcrypto import jwe, jwk


def encrypt(public_jwk, plaintext, extra_header=None):
    header = {"alg": "ECDH-ES", "enc": "A256GCM"}
    header.update(extra_header or {})
    token = jwe.JWE(plaintext, protected=json.dumps(header))
    token.add_recipient(jwk.JWK(**public_jwk))
    return token.serialize(compact=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jwk", required=True)
    parser.add_argument("--in", dest="path", required=True)
    parser.add_argument("--header", default="{}")
    args = parser.parse_args()
    with open(args.path, "rb") as f:
        plaintext = f.read()
    sys.stdout.write(encrypt(json.loads(args.jwk), plaintext, json.loads(args.header)))


if __name__ == "__main__":
    main()
