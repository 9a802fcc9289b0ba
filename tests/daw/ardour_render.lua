-- Renders a tone through Tarvello5.vst3 in Ardour, headless: a session on the dummy back-end,
-- one stereo track with a sine locked to the song position (trvl_tone.lua) followed by the plug-in (a factory program
-- chosen from its program list), exported as 32-bit float WAV at the session rate.
-- Arguments come from the environment: TRVL_SESSION_DIR, TRVL_OUT_DIR, TRVL_PRESET_NAME,
-- TRVL_SECONDS.

local session_dir = assert(os.getenv("TRVL_SESSION_DIR"))
local out_dir = assert(os.getenv("TRVL_OUT_DIR"))
local seconds = tonumber(os.getenv("TRVL_SECONDS") or "4")
local rate = 48000

ARDOUR.config():set_hide_dummy_backend(false)
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy back-end")
backend:set_sample_rate(rate)
backend:set_buffer_size(1024)

local s = create_session(session_dir, "trvl", rate)
assert(s, "cannot create the session")
print("session rate", s:nominal_sample_rate())

local tracks = s:new_audio_track(2, 2, nil, 1, "tone", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local gen = ARDOUR.LuaAPI.new_luaproc(s, "TrvlTone")
assert(not gen:isnil(), "no TrvlTone (trvl_tone.lua in the user's script folder)")
assert(track:add_processor_by_index(gen, 0, nil, true) == 0)

local fx = ARDOUR.LuaAPI.new_plugin(s, "Tarvello5", ARDOUR.PluginType.VST3, "")
assert(not fx:isnil(), "Tarvello5.vst3 not found")
assert(track:add_processor_by_index(fx, 1, nil, true) == 0)

-- Ardour offers the plug-in's program list as its presets.
local plugin = fx:to_insert():plugin(0)
local preset_name = assert(os.getenv("TRVL_PRESET_NAME"))
local preset = plugin:preset_by_label(preset_name)
assert(preset and preset.valid, "no program " .. preset_name)
assert(plugin:load_preset(preset), "cannot load " .. preset_name)
print("program", preset_name)


local function export(name)
  local e = s:simple_export()
  assert(e:check_outputs())
  assert(e:set_preset(os.getenv("TRVL_EXPORT_PRESET")), "no export preset")
  e:set_name(name)
  e:set_folder(out_dir)
  e:set_range(0, seconds * rate)
  assert(e:run_export(), "export failed: " .. name)
end

-- One export per run: a second one in the same process sometimes crashes Ardour 7.3.
export("wet")
print("rendered")
io.stdout:flush()
-- Ardour 7.3 damages its heap during an export in this tool (also without any plug-in), so
-- saving or closing the session may crash: leave at once, the file is complete.
os.exit(0, false)
