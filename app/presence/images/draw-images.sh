#!/bin/bash
# Draws the pictures of the Local Users window with ImageMagick:
#   NoUserPicture.png   a neutral head-and-shoulders silhouette (128 x 128)
#   leftgrey.png, middlegrey.png, rightgrey.png
#                       the rounded grey badge behind a call that can be
#                       picked up: left cap, stretchable middle, right cap
#                       (14 pixels high; drawn at 2x for sharp edges, scaled down)
# Run from this folder after changing the artwork; the PNG files are committed.
set -euo pipefail
convert=/usr/bin/convert
cd "$(dirname "$0")"

"$convert" -size 512x512 xc:none \
  -fill '#dfe3e8' -draw 'circle 256,256 256,0' \
  -fill '#9aa3ad' -draw 'circle 256,200 256,112' \
  -fill '#9aa3ad' -draw 'ellipse 256,470 150,150 180,360' \
  \( -size 512x512 xc:none -fill white -draw 'circle 256,256 256,0' \) \
  -compose DstIn -composite -resize 128x128 -strip NoUserPicture.png

badge='#6b7580'
"$convert" -size 28x28 xc:none -fill "$badge" -draw 'circle 14,14 14,0' -draw 'rectangle 14,0 27,27' \
  -crop 14x28+0+0 +repage -resize 7x14 +repage -strip PNG32:leftgrey.png
"$convert" -size 2x28 xc:"$badge" -resize 1x14 +repage -strip PNG32:middlegrey.png
"$convert" -size 28x28 xc:none -fill "$badge" -draw 'circle 14,14 14,0' -draw 'rectangle 0,0 14,27' \
  -crop 14x28+14+0 +repage -resize 7x14 +repage -strip PNG32:rightgrey.png
