#!/usr/bin/env bash
# Signs a setup with an Authenticode signature (osslsigncode, SHA-256).
#
#   scripts/sign-setup.sh --cert CERT.pem --key KEY.pem [OPTIONS] SETUP.exe [SIGNED.exe]
#   scripts/sign-setup.sh --pkcs12 CERT.p12 [OPTIONS] SETUP.exe [SIGNED.exe]
#   scripts/sign-setup.sh --self-signed DIR [OPTIONS] SETUP.exe [SIGNED.exe]
#
# Without SIGNED.exe the setup is signed in place (a symbolic link: the file it
# points to, and the link stays); either way the result is written to a
# temporary file beside it and renamed into place only when signing
# succeeded. SIGNED.exe must name a file: a directory or a symbolic link is
# refused. A signature that the file already carries is replaced.
#
# --self-signed DIR  makes a throwaway RSA key and a self-signed code-signing
#                    certificate in DIR (key.pem, cert.pem; kept and reused if
#                    they are there) and signs with them. For tests: Windows
#                    trusts no such certificate. Check a signature made so with
#                      osslsigncode verify -CAfile DIR/cert.pem -in SIGNED.exe
# --pass-file FILE   the password of the key or the PKCS#12 file
# --name TEXT        the description Windows shows (default: the file's name)
# --url URL          the product's web address, shown with it
# --timestamp URL    an RFC 3161 time-stamping service (needs the network)
#
# Signing changes two fields of the program's PE header (its checksum and the
# certificate table's entry) and appends zero bytes to a multiple of eight and
# the certificate table behind the file. The archive at ArchiveOffset and its
# checksum trailer stay as they were; the trailer's CRC, which covers the
# whole setup, reads the two fields as zeros and stays valid, and the
# installer and `mksetup verify` read nothing behind the trailer.
set -euo pipefail

die() { echo "sign-setup: $*" >&2; exit 1; }
usage() { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

cert="" key="" pkcs12="" selfdir="" passfile="" name="" url="" timestamp=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cert) cert="${2:?--cert needs a file}"; shift 2 ;;
    --key) key="${2:?--key needs a file}"; shift 2 ;;
    --pkcs12) pkcs12="${2:?--pkcs12 needs a file}"; shift 2 ;;
    --self-signed) selfdir="${2:?--self-signed needs a directory}"; shift 2 ;;
    --pass-file) passfile="${2:?--pass-file needs a file}"; shift 2 ;;
    --name) name="${2?--name needs a text}"; shift 2 ;;
    --url) url="${2:?--url needs an address}"; shift 2 ;;
    --timestamp) timestamp="${2:?--timestamp needs an address}"; shift 2 ;;
    -h|--help) usage ;;
    --) shift; args+=("$@"); break ;;
    -*) echo "sign-setup: unknown option $1" >&2; usage ;;
    *) args+=("$1"); shift ;;
  esac
done
[ ${#args[@]} -ge 1 ] && [ ${#args[@]} -le 2 ] || usage
in="${args[0]}"
[ ! -d "$in" ] || die "$in: is a directory, not a setup"
[ -f "$in" ] || die "$in: no such file"
if [ ${#args[@]} -eq 2 ]; then
  out="${args[1]}"
  # The output names the signed file itself. Into an existing directory the
  # result would land under a name the user never gave, and renaming over a
  # link would replace the link and leave the file behind it as it was (the
  # same outputs `mksetup pack` refuses).
  [ ! -d "$out" ] || die "$out: is a directory; name the signed file, e.g. $out/$(basename "$in")"
  case "$out" in */) die "$out: names a directory; name the signed file" ;; esac
  [ ! -L "$out" ] || die "$out: is a symbolic link; name the file itself ($(readlink -f -- "$out" 2>/dev/null || echo 'it points nowhere'))"
  [ -d "$(dirname -- "$out")" ] || die "$out: its directory does not exist"
else
  # In place through a symbolic link (Setup-latest.exe -> Setup-2.0.exe):
  # the user means the setup the link names, which is the file it points to.
  # Renaming the result over the link would turn the link into a signed copy
  # and leave that file unsigned, so the file behind the link is signed (its
  # temporary file lies beside it, on its file system) and the link stays.
  out="$(readlink -f -- "$in")" || die "$in: cannot resolve its link"
fi

sources=0
[ -n "$cert$key" ] && sources=$((sources + 1))
[ -n "$pkcs12" ] && sources=$((sources + 1))
[ -n "$selfdir" ] && sources=$((sources + 1))
[ "$sources" = 1 ] || die "give one of --cert/--key, --pkcs12 or --self-signed"
if [ -n "$cert$key" ]; then
  [ -n "$cert" ] && [ -n "$key" ] || die "--cert and --key go together"
fi

command -v osslsigncode >/dev/null || die "osslsigncode is not installed (scripts/setup-machine.sh installs it)"

if [ -n "$selfdir" ]; then
  command -v openssl >/dev/null || die "openssl is not installed (scripts/setup-machine.sh installs it)"
  mkdir -p "$selfdir"
  cert="$selfdir/cert.pem" key="$selfdir/key.pem"
  if [ ! -f "$cert" ] || [ ! -f "$key" ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -subj "/CN=Quarvel Test Signing" \
      -addext "extendedKeyUsage=codeSigning" -keyout "$key" -out "$cert" 2>/dev/null ||
      die "openssl could not make a certificate in $selfdir"
  fi
fi

sign=(osslsigncode sign -h sha256 -n "${name:-$(basename "$out")}")
if [ -n "$pkcs12" ]; then sign+=(-pkcs12 "$pkcs12"); else sign+=(-certs "$cert" -key "$key"); fi
[ -z "$passfile" ] || sign+=(-readpass "$passfile")
[ -z "$url" ] || sign+=(-i "$url")
[ -z "$timestamp" ] || sign+=(-ts "$timestamp")

# A signature already there is removed first, so that signing again replaces
# it instead of failing.
tmp="$(dirname "$out")/.$(basename "$out").signing-$$"
unsigned="$tmp.unsigned"
trap 'rm -f "$tmp" "$unsigned"' EXIT
src="$in"
if osslsigncode extract-signature -in "$in" -out "$unsigned" >/dev/null 2>&1; then
  rm -f "$unsigned"
  osslsigncode remove-signature -in "$in" -out "$unsigned" >/dev/null || die "$in: cannot remove its signature"
  src="$unsigned"
fi
rm -f "$tmp"
log="$("${sign[@]}" -in "$src" -out "$tmp" 2>&1)" || { echo "$log" >&2; die "$in: signing failed"; }
chmod --reference="$in" "$tmp" 2>/dev/null || true
mv -f "$tmp" "$out"
echo "sign-setup: signed $out"
