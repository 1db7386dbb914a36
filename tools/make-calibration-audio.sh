#!/usr/bin/env bash
# Makes resources/audio/Velorama Calibration.m4a: a synthesised 124 BPM loop of
# kick, bass and hi-hats, 150 seconds long (the calibration plays 45 seconds of
# it from 102 s), mono AAC at 32 kbps. Needs sox and ffmpeg.
#   tools/make-calibration-audio.sh [output.m4a]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/resources/audio/Velorama Calibration.m4a}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

rate=48000
beat=0.483871      # 60 / 124 seconds
eighth=0.241935
calc() { awk "BEGIN { print $1 }"; }
s() { sox -q -n -r $rate -c 1 -b 16 "$@"; }

# One beat of kick: a sine falling from 140 to 42 Hz, padded to the beat.
s kick.wav synth 0.30 sine 140:42 fade q 0.002 0.30 0.26 vol 0.95
sox -q kick.wav kickbeat.wav pad 0 $(calc "$beat - 0.30")

# Hats on every off-eighth: bright noise bursts.
s hat.wav synth 0.045 whitenoise vol 0.5 highpass 7000 fade q 0.001 0.045 0.04 vol 0.35
sox -q -n -r $rate -c 1 -b 16 rest.wav trim 0 $eighth
sox -q hat.wav hatpad.wav pad 0 $(calc "$eighth - 0.045")
sox -q rest.wav hatpad.wav hatbeat.wav

# Bass on the off-beats, a four-note figure per bar (A, A, C, G).
note() { s "$1.wav" synth 0.22 sawtooth "$2" lowpass 380 fade q 0.005 0.22 0.06 vol 0.55;
         sox -q rest.wav "$1.wav" "$1beat.wav" pad 0 $(calc "$beat - $eighth - 0.22"); }
note a 55
note c 65.41
note g 49
sox -q abeat.wav abeat.wav cbeat.wav gbeat.wav bassbar.wav

sox -q kickbeat.wav kickbeat.wav kickbeat.wav kickbeat.wav kickbar.wav
sox -q hatbeat.wav hatbeat.wav hatbeat.wav hatbeat.wav hatbar.wav
sox -q -m kickbar.wav hatbar.wav bassbar.wav bar.wav

# Eight bars make a phrase: the last bar drops the kick, so the loop breathes.
sox -q -m hatbar.wav bassbar.wav breakbar.wav
sox -q bar.wav bar.wav bar.wav bar.wav bar.wav bar.wav bar.wav breakbar.wav phrase.wav
bars=$(awk "BEGIN { print int(150 / ($beat * 4)) + 1 }")
phrases=$(( (bars + 7) / 8 ))
sox -q phrase.wav long.wav repeat $((phrases - 1))
sox -q long.wav loop.wav trim 0 150 gain -n -3 fade t 0.01 150 0.5

mkdir -p "$(dirname "$out")"
ffmpeg -loglevel error -y -i loop.wav -c:a aac -b:a 32k -ac 1 -ar $rate -movflags +faststart "$out"
echo "wrote $out ($(stat -c %s "$out") bytes)"
