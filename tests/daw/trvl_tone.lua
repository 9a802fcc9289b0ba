ardour {
	["type"]    = "dsp",
	name        = "TrvlTone",
	category    = "Instrument",
	license     = "MIT",
	author      = "Velmora",
	description = [[A sine locked to the transport position: sample n of the song is sin(2 pi f n / rate) at -12 dB, so a render's input is known exactly whatever ran before.]]
}

function dsp_ioconfig ()
	return { [1] = { audio_in = -1, audio_out = -1 } }
end

local rate = 48000

function dsp_init (r)
	rate = r
end

function dsp_run (ins, outs, n_samples)
	local start = Session:transport_sample ()
	local amp = 10 ^ (-12 / 20)
	local w = 2 * math.pi * 440 / rate
	local a = {}
	for s = 1, n_samples do
		a[s] = amp * math.sin (w * (start + s - 1))
	end
	for c = 1, #outs do
		outs[c]:set_table (a, n_samples)
	end
end
