#!/usr/bin/env bash
# Makes the sample media that zorivel-service serves (posters, stills, channel
# pictures, HLS streams and MP4 files) with ffmpeg, into DIR (default
# tools/service/media; images go to DIR/images). Nothing of it is committed.
#
#   scripts/make-media.sh [DIR]
#
# Files that exist are kept, so a second run costs next to nothing; a changed
# script makes everything again. Builds running side by side may call it at
# the same time: a lock serialises them, and every file appears by rename,
# whole, so a server reading the folder never sees half a file.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/tools/service/media}

if ! command -v ffmpeg >/dev/null 2>&1; then
    echo "make-media.sh: ffmpeg is missing (Debian package ffmpeg)" >&2
    exit 2
fi
mkdir -p "$out/images" "$out/live"
out=$(cd "$out" && pwd)

exec 9>"$out/.make-media.lock"
flock 9

version=$(sha1sum <"$0" | cut -c1-40)
force=0
[ "$(cat "$out/.made-by" 2>/dev/null || true)" = "$version" ] || force=1

tmp=$(mktemp -d "$out/.tmp.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# Numbers and names are drawn when the font is there; plain colours otherwise.
font=/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf
filters=$(ffmpeg -hide_banner -filters 2>/dev/null || true)
if [ -f "$font" ] && grep -qw drawtext <<<"$filters"; then
    text() {  # text, size, [y expression]
        printf ",drawtext=fontfile=%s:text='%s':fontsize=%s:fontcolor=white:x=(w-tw)/2:y=%s" \
            "$font" "$1" "$2" "${3:-(h-th)/2}"
    }
else
    text() { :; }
fi

ff() { ffmpeg -hide_banner -nostdin -loglevel error -y "$@"; }

# True when any of the files is missing (or everything is being made again).
wanted() {
    [ "$force" = 1 ] && return 0
    local f
    for f in "$@"; do [ -e "$out/$f" ] || return 0; done
    return 1
}

# Moves made files from the temporary folder into place, in the order given.
publish() {
    local f
    for f in "$@"; do mv -f "$tmp/$f" "$out/$f"; done
}

ids=$(seq 301 336)

# Posters (400x570) and episode stills (480x270) of series 301-336: one frame
# per series, its hue turned by 110 degrees a step so that neighbours differ.
series_images() {  # kind, width, height, base colour, text size, text y
    local kind=$1 files=() id
    for id in $ids; do files+=("images/$kind-$id.jpg"); done
    wanted "${files[@]}" || return 0
    mkdir -p "$tmp/images"
    ff -f lavfi -i "color=c=$4:s=${2}x${3}:r=1" \
        -vf "hue=h=n*110$(text '%{eif\:n+301\:d}' "$5" "$6")" \
        -frames:v 36 -start_number 301 -q:v 4 "$tmp/images/$kind-%d.jpg"
    publish "${files[@]}"
}

# A still picture: name, size, colour, label.
picture() {
    wanted "$1" || return 0
    mkdir -p "$(dirname "$tmp/$1")"
    ff -f lavfi -i "color=c=$3:s=$2" -vf "null$(text "$4" 48)" -frames:v 1 -q:v 4 "$tmp/$1"
    publish "$1"
}

channel_pictures() {
    local entry lnk colour
    for entry in ofoq:0x8e44ad madar24:0x2c3e50 sada:0xd35400 nabd:0x27ae60 maidan:0x16a085 \
                 ajniha:0xf39c12 hekayat:0xe84393 waha:0x00838f diwan:0x6d4c41; do
        lnk=${entry%%:*} colour=${entry#*:}
        picture "images/live-$lnk.png" 300x200 "$colour" "$lnk"
    done
    picture live-a.png 300x200 0x34495e "A"
    picture live-b.png 300x200 0x7f8c8d "B"
}

# A 6 s video of one dominant colour (what the player tests look for) with a
# moving square and the running time, a tone on the audio track, key frames
# every 2 s so that it cuts into 2 s segments. The RGB source is converted with
# the BT.709 matrix it is tagged with, or players would shift its colours.
video() {  # output mp4 (in tmp), colour, tone frequency, [size, seconds]
    local size=${4:-480x270} d=${5:-6}
    ff -f lavfi -i "color=c=$2:s=$size:r=24:d=$d[bg];color=c=white:s=40x40:r=24:d=$d[box];[bg][box]overlay=x='20+t*60':y=200:eval=frame$(text '%{pts\:hms}' 28 20),scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" \
        -f lavfi -i "sine=frequency=$3:sample_rate=48000:duration=$d" \
        -c:v libx264 -preset veryfast -crf 28 -g 48 -keyint_min 48 -sc_threshold 0 \
        -force_key_frames 'expr:gte(t,n_forced*2)' \
        -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv \
        -c:a aac -b:a 64k -ac 2 -movflags +faststart -shortest "$tmp/$1"
}

# HLS of an MP4 made by `video`: NAME.m3u8 naming its NAME_NNN.ts segments
# with the prefix given (none: relative to the playlist). The segments go in
# place before the playlist that names them.
hls() {  # mp4 (in tmp), name, [segment address prefix]
    ff -i "$tmp/$1" -c copy -f hls -hls_time 2 -hls_playlist_type vod -hls_base_url "${3:-}" \
        -hls_segment_filename "$tmp/${2}_%03d.ts" "$tmp/$2.m3u8"
    local seg
    for seg in "$tmp/${2}"_*.ts; do publish "$(basename "$seg")"; done
    publish "$2.m3u8"
}

series_stream() {  # the episodes' stream and the sample series video
    wanted series.m3u8 series.mp4 || return 0
    video series.mp4 0x1f5fbf 440
    hls series.mp4 series
    publish series.mp4
}

live_stream() {  # the channels' stream and the sample live stream's master playlist
    if wanted live.m3u8; then
        video live.mp4 0x2e9e4f 660
        # The service also serves this playlist as /ios/live/mo.m3u8, where
        # relative names would miss; it turns {base} into its own address.
        hls live.mp4 live '{base}/media/'
    fi
    if wanted live-index.m3u8; then
        printf '%s\n' '#EXTM3U' '#EXT-X-VERSION:3' \
            '#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=480x270' 'live.m3u8' \
            >"$tmp/live-index.m3u8"
        publish live-index.m3u8
    fi
}

# The IPTV front end's sample film (720p, 10 s) and sample series (480p).
film_video() {
    wanted film.mp4 || return 0
    video film.mp4 0xc0612b 550 1280x720 10
    publish film.mp4
}

sample_series_video() {
    wanted sample-series.mp4 || return 0
    video sample-series.mp4 0x6a1b9a 495 854x480 10
    publish sample-series.mp4
}

# The banner's creative: a 320x50 point picture at scale 2, and its page.
ad_creative() {
    picture ad-banner.png 640x100 0xf1c40f "ZORIVEL PLUS"
    if wanted ad-landing.html; then
        printf '%s\n' '<!doctype html><title>Zorivel</title><p>Zorivel</p>' >"$tmp/ad-landing.html"
        publish ad-landing.html
    fi
}

# A local certificate authority and a certificate for "localhost" (and
# 127.0.0.1) that it signed: the playlist's TLS. Only the authority's
# certificate is meant to leave this folder (the application's
# trusted_ca_file).
certificates() {
    wanted tls/ca.pem tls/server.pem tls/server.key || return 0
    command -v openssl >/dev/null 2>&1 || { echo "make-media.sh: openssl is missing" >&2; return 1; }
    mkdir -p "$tmp/tls" "$out/tls"
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Zorivel local authority" \
        -keyout "$tmp/tls/ca.key" -out "$tmp/tls/ca.pem" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
        -keyout "$tmp/tls/server.key" -out "$tmp/tls/server.csr" 2>/dev/null
    printf '%s\n' 'subjectAltName=DNS:localhost,IP:127.0.0.1' 'basicConstraints=CA:FALSE' \
        'extendedKeyUsage=serverAuth' >"$tmp/tls/ext.cnf"
    openssl x509 -req -in "$tmp/tls/server.csr" -CA "$tmp/tls/ca.pem" -CAkey "$tmp/tls/ca.key" \
        -CAcreateserial -days 3650 -extfile "$tmp/tls/ext.cnf" -out "$tmp/tls/server.pem" 2>/dev/null
    chmod 600 "$tmp/tls/server.key" "$tmp/tls/ca.key"
    rm -f "$tmp/tls/ca.key" "$tmp/tls/server.csr" "$tmp/tls/ext.cnf" "$tmp/tls/ca.srl"
    publish tls/server.key tls/server.pem tls/ca.pem
}

# The groups write different files: run them side by side.
jobs=()
series_images poster 400 570 0xc0392b 120 "(h-th)/2" & jobs+=($!)
series_images still 480 270 0x8e3b2f 72 "(h-th)/2" & jobs+=($!)
channel_pictures & jobs+=($!)
{
    picture film-poster.jpg 400x570 0x1d3557 "FILM"
    picture series-poster.jpg 400x570 0x6a1b9a "SERIES"
} & jobs+=($!)
series_stream & jobs+=($!)
live_stream & jobs+=($!)
film_video & jobs+=($!)
sample_series_video & jobs+=($!)
ad_creative & jobs+=($!)
certificates & jobs+=($!)

status=0
for job in "${jobs[@]}"; do wait "$job" || status=1; done
if [ "$status" != 0 ]; then
    echo "make-media.sh: ffmpeg failed; nothing half-made was left in $out" >&2
    exit 1
fi
echo "$version" >"$tmp/.made-by"
publish .made-by
