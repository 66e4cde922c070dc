# Shared by the DAW tests (sourced): the start of the Lua script that makes
# their Ardour session headless, up to the stereo track "Mix" (the local `t`)
# with its inputs connected to the dummy backend's capture ports.
#
#   new_session_lua <dummy device> <session folder> <session name>
new_session_lua() {
  cat <<LUA
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_device_name("$1")
local s = create_session("$2", "$3", 48000)
assert(s, "session not created")
-- A stereo track "Mix" in session s. Ardour connects a new track's inputs
-- from a thread of its own, which has not always run yet: they are connected
-- here, or the track may hear nothing.
function new_mix_track(s)
  local t = s:new_audio_track(2, 2, nil, 1, "Mix", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
  for i = 0, 1 do assert(t:input():audio(i):connect("system:capture_" .. (i + 1)) == 0, "input not connected") end
  return t
end
local t = new_mix_track(s)
LUA
}
