# Reads screenshots of the program's window for the end-to-end scripts (sourced). The caller
# sets shot (the screenshot file) and CX, CY (where the window's 600 x 400 content lies on the
# screen); the positions below are in that content.
snap() { import -window root "$shot"; }
# Brightest grey level (0..1) of a part of the content.
brightest() { convert "$shot" -crop "$3x$4+$((CX + $1))+$((CY + $2))" +repage -colorspace gray -format '%[fx:maxima]' info:; }
# The colour of a row's Progress cell: green, red or other(r,g,b).
rowColour() {
  local c
  c=$(convert "$shot" -crop "1x1+$((CX + 30))+$((CY + 120 + 22 * $1))" +repage -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:)
  case $c in 0,128,0) echo green ;; 255,0,0) echo red ;; *) echo "other($c)" ;; esac
}
startVisible() { awk "BEGIN { exit !($(brightest 461 356 118 24) > 0.5) }"; }
refreshVisible() { awk "BEGIN { exit !($(brightest 460 40 118 24) > 0.5) }"; }
restartWindow() { xdotool search --onlyvisible --name '^Programming completed successfully$' 2>/dev/null | head -n1 || true; }
# answer WINDOW_FINDER: presses Return in the box the finder names until it has gone. The key
# goes to the focused box, never with --window: the box closes on the press, and xdotool would
# then send the release to the closed window and leave Return held in the server, where it
# repeats into the next program's Start button for as long as the display lives.
answer() {
  local box
  for _ in $(seq 1 50); do
    box=$($1)
    [ -z "$box" ] && return 0
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    xdotool key Return 2>/dev/null || true
    sleep 0.3
  done
  return 1
}
# Whether every row named shows the colour: rowsAre green 0 1 2.
rowsAre() {
  local colour=$1 row
  shift
  for row in "$@"; do [ "$(rowColour "$row")" = "$colour" ] || return 1; done
}
# shows SECONDS COMMAND...: takes screenshots until the command holds of one, for up to the
# seconds given: the window paints a moment after it changes, and a box shown meanwhile can
# be mapped before the rows are painted.
shows() {
  local tries=$(($1 * 5))
  shift
  for _ in $(seq 1 "$tries"); do
    snap
    "$@" && return 0
    sleep 0.2
  done
  return 1
}
