/*
 * The part of the CLAP 1.2 plug-in ABI that Tarvello5 and its tools speak.
 *
 * No package carries the CLAP headers, so the records, ids and constants the plug-in and
 * its host tool use are declared here from the published ABI. Every struct layout, id
 * string, flag and constant must stay byte-identical to that ABI: hosts hand us these
 * records across a C boundary. Sizes and offsets that the ABI fixes are asserted at the
 * end of this file.
 *
 * Naming follows the published headers, so code reads the same as any other CLAP code.
 */
#ifndef TRVL_CLAP_ABI_H
#define TRVL_CLAP_ABI_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* As published: __cdecl on every Windows target (the x64 compilers accept and ignore it). */
#if defined(_WIN32) || defined(__CYGWIN__)
#define CLAP_ABI __cdecl
#else
#define CLAP_ABI
#endif

#ifdef _WIN32
/* Exports the symbol from the DLL on Windows. Elsewhere it gives default visibility, so the symbol
   stays exported even when the build hides symbols by default. */
#define CLAP_EXPORT __declspec(dllexport)
#else
#define CLAP_EXPORT __attribute__((visibility("default")))
#endif

/* ---- version ------------------------------------------------------------------ */

typedef struct clap_version {
    /* Three 32-bit fields make 12 bytes with no padding, as the first layout assert checks. */
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

#define CLAP_VERSION_MAJOR 1
#define CLAP_VERSION_MINOR 2
#define CLAP_VERSION_REVISION 10
/* Expands to a bare brace list, so it can only be used as an initialiser, for example of a
   clap_version field. */
#define CLAP_VERSION_INIT                                                                                    \
    { CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION }

/* A host or plug-in is compatible when its major version is at least 1. */
static inline bool clap_version_is_compatible(clap_version_t v) { return v.major >= 1; }

/* ---- basic types ---------------------------------------------------------------- */

typedef uint32_t clap_id;
/* UINT32_MAX is reserved as the no-id value, so every other clap_id value can be a real id. */
#define CLAP_INVALID_ID UINT32_MAX

/* Fixed char array lengths inside the port and parameter info records. Text copied into them must
   fit, together with its terminating zero. */
#define CLAP_NAME_SIZE 256
#define CLAP_PATH_SIZE 1024

/* Song positions in beats and seconds are fixed-point numbers scaled by 2^31. */
typedef int64_t clap_beattime;
typedef int64_t clap_sectime;
/* For example, beat 1.5 is stored as 1.5 × 2^31 = 3221225472. Dividing by the factor gives beats
   back. */
#define CLAP_BEATTIME_FACTOR (1LL << 31)
#define CLAP_SECTIME_FACTOR (1LL << 31)

/* ---- streams -------------------------------------------------------------------- */

typedef struct clap_istream {
    void* ctx;
    /* returns the number of bytes read; 0 means end of file, -1 a read error */
    int64_t(CLAP_ABI* read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

typedef struct clap_ostream {
    void* ctx;
    /* returns the number of bytes written; -1 on write error */
    int64_t(CLAP_ABI* write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

/* ---- events ------------------------------------------------------------------- */

typedef struct clap_event_header {
    /* The size lets a reader step over events of types it does not handle. It counts the 16-byte
       header too. */
    uint32_t size;     /* event size including this header, in bytes */
    uint32_t time;     /* sample offset within the buffer for this event */
    /* type is read within space_id; the type enum below lists the core space, whose id is 0. */
    uint16_t space_id; /* event space */
    uint16_t type;     /* event type */
    uint32_t flags;    /* see clap_event_flags */
} clap_event_header_t;

static const uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

enum clap_event_flags {
    CLAP_EVENT_IS_LIVE = 1 << 0,
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

enum {
    /* Events are told apart only by header.type, so these numbers are fixed by the ABI and cannot
       be renumbered. */
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

/* Layout: header at 0..15, note_id at 16, three int16 fields at 20..25, then six bytes of padding
   so the double velocity aligns to 32. The total is 40 bytes. */
typedef struct clap_event_note {
    clap_event_header_t header;
    int32_t note_id; /* host provided note id >= 0, or -1 if unspecified or wildcard */
    int16_t port_index;
    int16_t channel; /* 0..15, same as MIDI1 channel number, -1 for wildcard */
    int16_t key;     /* 0..127, same as MIDI1 key number (60 == middle C), -1 for wildcard */
    double velocity; /* 0..1 */
} clap_event_note_t;

/* Four bytes of padding after param_id put cookie at 24. Then come note_id at 32 and the three
   int16 fields at 36..41, and value aligns to 48. The total is 56 bytes. */
typedef struct clap_event_param_value {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_param_value_t;

/* Same layout as the value event, with amount in place of value. */
typedef struct clap_event_param_mod {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
} clap_event_param_mod_t;

/* A header plus one 32-bit id makes 20 bytes. Nothing in it needs 8-byte alignment. */
typedef struct clap_event_param_gesture {
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

enum clap_transport_flags {
    CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
    /* These bits share the flags field of clap_event_transport with the HAS_ bits, which tell
       which groups of fields carry data. */
    CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

/* flags sits at 16 and four bytes of padding follow. Then ten 8-byte fields run from 24 to 95,
   bar_number sits at 96 and the two signature halves at 100 and 102. The total is 104 bytes. */
typedef struct clap_event_transport {
    clap_event_header_t header;
    uint32_t flags; /* see clap_transport_flags */
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    /* Meaningful only when CLAP_TRANSPORT_HAS_TEMPO is set in flags. */
    double tempo;     /* in bpm */
    double tempo_inc; /* tempo increment for each sample until the next time info event */
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start; /* start pos of the current bar */
    /* A signed 32-bit number, so bars before song position 0 can be negative. */
    int32_t bar_number;      /* bar at song pos 0 has the number 0 */
    uint16_t tsig_num;
    uint16_t tsig_denom;
} clap_event_transport_t;

/* port_index at 16, three MIDI bytes at 18..20. The header's 4-byte alignment pads the record to
   24. */
typedef struct clap_event_midi {
    clap_event_header_t header;
    uint16_t port_index;
    uint8_t data[3];
} clap_event_midi_t;

typedef struct clap_input_events {
    void* ctx;
    /* get takes an index below size(list); the list keeps the returned event, and the caller does
       not free it. */
    uint32_t(CLAP_ABI* size)(const struct clap_input_events* list);
    /* Don't free the returned event, it belongs to the list */
    const clap_event_header_t*(CLAP_ABI* get)(const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

typedef struct clap_output_events {
    void* ctx;
    /* Pushes a copy of the event; returns false if the event could not be pushed */
    bool(CLAP_ABI* try_push)(const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

/* ---- audio buffers and process ---------------------------------------------------- */

typedef struct clap_audio_buffer {
    /* Either data32 or data64 pointer will be set. */
    float** data32;
    /* Arrays of channel_count sample pointers, one for each channel. */
    double** data64;
    uint32_t channel_count;
    uint32_t latency; /* latency from/to the audio interface */
    /* Bit i set marks channel i as constant over the whole buffer, so the 64 bits cover up to 64
       channels. */
    uint64_t constant_mask;
} clap_audio_buffer_t;

/* A signed 32-bit status. The enum values below are what process returns. */
typedef int32_t clap_process_status;
enum {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

/* Layout: steady_time at 0, frames_count at 8, four bytes of padding, five pointers at 16..55 with
   the two counts at 40 and 44 among them, then out_events at 56. The total is 64 bytes. */
typedef struct clap_process {
    /* A steady sample time counter, or -1 when not available. */
    int64_t steady_time;
    /* The number of sample frames in each buffer and the bound for event times. */
    uint32_t frames_count;
    /* Time info at sample 0; null for a free-running host. */
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    /* Input events, sorted by time; output events must be pushed sorted by time too. */
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

/* ---- host ------------------------------------------------------------------------ */

typedef struct clap_host {
    /* Twelve bytes of version, then four bytes of padding so that host_data aligns to 16. Four
       string pointers and four function pointers follow, 88 bytes in all. */
    clap_version_t clap_version;
    void* host_data; /* reserved pointer for the host */
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    /* Returns null for an extension the host lacks. The caller casts the result to the record that
       matches extension_id. */
    const void*(CLAP_ABI* get_extension)(const struct clap_host* host, const char* extension_id);
    void(CLAP_ABI* request_restart)(const struct clap_host* host);
    void(CLAP_ABI* request_process)(const struct clap_host* host);
    void(CLAP_ABI* request_callback)(const struct clap_host* host);
} clap_host_t;

/* ---- plug-in ---------------------------------------------------------------------- */

typedef struct clap_plugin_descriptor {
    /* Twelve bytes of version and four of padding, then nine pointers at 16..87, so features sits
       at 80 and the record is 88 bytes. */
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    /* Null-terminated array of feature strings. */
    const char* const* features;
} clap_plugin_descriptor_t;

typedef struct clap_plugin {
    const clap_plugin_descriptor_t* desc;
    /* desc at 0 and plugin_data at 8 are followed by ten function pointers, 96 bytes in all. Every
       callback receives this record back, so plugin_data is where the instance can be reached. */
    void* plugin_data; /* reserved pointer for the plug-in */
    bool(CLAP_ABI* init)(const struct clap_plugin* plugin);
    void(CLAP_ABI* destroy)(const struct clap_plugin* plugin);
    bool(CLAP_ABI* activate)(const struct clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                             uint32_t max_frames_count);
    void(CLAP_ABI* deactivate)(const struct clap_plugin* plugin);
    bool(CLAP_ABI* start_processing)(const struct clap_plugin* plugin);
    void(CLAP_ABI* stop_processing)(const struct clap_plugin* plugin);
    void(CLAP_ABI* reset)(const struct clap_plugin* plugin);
    /* Called with one clap_process_t per block, whose counts and frame total bound every buffer
       access. */
    clap_process_status(CLAP_ABI* process)(const struct clap_plugin* plugin, const clap_process_t* process);
    const void*(CLAP_ABI* get_extension)(const struct clap_plugin* plugin, const char* id);
    void(CLAP_ABI* on_main_thread)(const struct clap_plugin* plugin);
} clap_plugin_t;

/* ---- entry and factories ----------------------------------------------------------- */

typedef struct clap_plugin_entry {
    /* Four bytes of padding after the 12-byte version put init at 16, making 40 bytes. */
    clap_version_t clap_version;
    bool(CLAP_ABI* init)(const char* plugin_path);
    void(CLAP_ABI* deinit)(void);
    const void*(CLAP_ABI* get_factory)(const char* factory_id);
} clap_plugin_entry_t;

static const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

/* Three function pointers, 24 bytes. create_plugin picks the plug-in by id text, not by index. */
typedef struct clap_plugin_factory {
    uint32_t(CLAP_ABI* get_plugin_count)(const struct clap_plugin_factory* factory);
    const clap_plugin_descriptor_t*(CLAP_ABI* get_plugin_descriptor)(
        const struct clap_plugin_factory* factory, uint32_t index);
    const clap_plugin_t*(CLAP_ABI* create_plugin)(const struct clap_plugin_factory* factory,
                                                  const clap_host_t* host, const char* plugin_id);
} clap_plugin_factory_t;

/* The VST3 adapter's factory: VST3-side information about the plug-ins of this module. */
static const char CLAP_PLUGIN_FACTORY_INFO_VST3[] = "clap.plugin-factory-info-as-vst3/0";
static const char CLAP_PLUGIN_FACTORY_INFO_VST3_1[] = "clap.plugin-factory-info-as-vst3/1";

/* Held through a pointer to the whole 16-byte array, so the pointee type carries its length. */
typedef uint8_t clap_array_of_16_bytes[16];

/* Three pointers, 24 bytes. */
typedef struct clap_plugin_info_as_vst3 {
    const char* vendor;
    const clap_array_of_16_bytes* componentId;
    const char* features;
} clap_plugin_info_as_vst3_t;

/* Three string pointers and one function pointer, 32 bytes. */
typedef struct clap_plugin_factory_as_vst3 {
    const char* vendor;
    const char* vendor_url;
    const char* email_contact;
    const clap_plugin_info_as_vst3_t*(CLAP_ABI* get_vst3_info)(
        const struct clap_plugin_factory_as_vst3* factory, uint32_t index);
} clap_plugin_factory_as_vst3_t;

/* ---- extension: audio ports -------------------------------------------------------- */

static const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
static const char CLAP_PORT_MONO[] = "mono";
static const char CLAP_PORT_STEREO[] = "stereo";

enum {
    /* Bits combined into the flags field of clap_audio_port_info. */
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

/* id at 0, name at 4..259, flags at 260, channel_count at 264, four bytes of padding, port_type at
   272, in_place_pair at 280, then padding to 288. */
typedef struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    /* Holds CLAP_INVALID_ID when the port has no in-place partner. */
    clap_id in_place_pair;
} clap_audio_port_info_t;

typedef struct clap_plugin_audio_ports {
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                        clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

/* ---- extension: note ports --------------------------------------------------------- */

static const char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

enum clap_note_dialect {
    /* Single bits: supported_dialects holds a set of them, and preferred_dialect holds one of
       them. */
    CLAP_NOTE_DIALECT_CLAP = 1 << 0,
    CLAP_NOTE_DIALECT_MIDI = 1 << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1 << 3,
};

/* Four 32-bit fields would need 16 bytes, but here three of them are followed by a 256-byte name
   at 12, and 4-byte alignment gives 268 in all. */
typedef struct clap_note_port_info {
    clap_id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;

typedef struct clap_plugin_note_ports {
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                        clap_note_port_info_t* info);
} clap_plugin_note_ports_t;

/* ---- extension: params ------------------------------------------------------------- */

static const char CLAP_EXT_PARAMS[] = "clap.params";

enum {
    /* Bits combined into clap_param_info_flags. */
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    CLAP_PARAM_IS_ENUM = 1 << 16,
};
typedef uint32_t clap_param_info_flags;

/* id and flags fill 0..7, so cookie aligns at 8 without padding. name fills 16..271 and module
   272..1295, then the three doubles at 1296, 1304 and 1312 make 1320 bytes. */
typedef struct clap_param_info {
    clap_id id;
    clap_param_info_flags flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    /* Sized by CLAP_PATH_SIZE rather than CLAP_NAME_SIZE. */
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

/* Six function pointers, 48 bytes. */
typedef struct clap_plugin_params {
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* get_info)(const clap_plugin_t* plugin, uint32_t param_index,
                             clap_param_info_t* param_info);
    bool(CLAP_ABI* get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    bool(CLAP_ABI* value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value,
                                  char* out_buffer, uint32_t out_buffer_capacity);
    bool(CLAP_ABI* text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                                  double* out_value);
    void(CLAP_ABI* flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                          const clap_output_events_t* out);
} clap_plugin_params_t;

enum {
    /* Bits for the flags argument of clap_host_params.rescan. */
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};
typedef uint32_t clap_param_rescan_flags;

enum {
    CLAP_PARAM_CLEAR_ALL = 1 << 0,
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
    CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};
typedef uint32_t clap_param_clear_flags;

/* Three function pointers, 24 bytes. */
typedef struct clap_host_params {
    void(CLAP_ABI* rescan)(const clap_host_t* host, clap_param_rescan_flags flags);
    void(CLAP_ABI* clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
    void(CLAP_ABI* request_flush)(const clap_host_t* host);
} clap_host_params_t;

/* ---- extension: state -------------------------------------------------------------- */

static const char CLAP_EXT_STATE[] = "clap.state";

typedef struct clap_plugin_state {
    /* The plug-in writes to and reads from the given stream; the return value reports success. */
    bool(CLAP_ABI* save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool(CLAP_ABI* load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

typedef struct clap_host_state {
    void(CLAP_ABI* mark_dirty)(const clap_host_t* host);
} clap_host_state_t;

/* ---- extension: latency and tail ------------------------------------------------------ */

static const char CLAP_EXT_LATENCY[] = "clap.latency";

typedef struct clap_plugin_latency {
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
} clap_plugin_latency_t;

typedef struct clap_host_latency {
    void(CLAP_ABI* changed)(const clap_host_t* host);
} clap_host_latency_t;

static const char CLAP_EXT_TAIL[] = "clap.tail";

typedef struct clap_plugin_tail {
    /* INT32_MAX or more means an infinite tail */
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
} clap_plugin_tail_t;

typedef struct clap_host_tail {
    void(CLAP_ABI* changed)(const clap_host_t* host);
} clap_host_tail_t;

/* ---- extension: gui ---------------------------------------------------------------- */

static const char CLAP_EXT_GUI[] = "clap.gui";
static const char CLAP_WINDOW_API_WIN32[] = "win32";
static const char CLAP_WINDOW_API_COCOA[] = "cocoa";
static const char CLAP_WINDOW_API_X11[] = "x11";
static const char CLAP_WINDOW_API_WAYLAND[] = "wayland";

typedef void* clap_hwnd;
typedef void* clap_nsview;
/* unsigned long is 8 bytes on 64-bit Linux and 4 on Windows, yet the union stays 8 bytes because
   of its pointer members. */
typedef unsigned long clap_xwnd;

/* An 8-byte api pointer plus an 8-byte union make 16 bytes. api tells which union member holds the
   handle. */
typedef struct clap_window {
    const char* api;
    union {
        clap_nsview cocoa;
        clap_xwnd x11;
        clap_hwnd win32;
        void* ptr;
    };
} clap_window_t;

/* Three one-byte bools at 0..2 and one byte of padding, then the two 32-bit ratios at 4..11, 12
   bytes in all. */
typedef struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

/* Fifteen function pointers, 120 bytes. */
typedef struct clap_plugin_gui {
    bool(CLAP_ABI* is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool(CLAP_ABI* get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool(CLAP_ABI* create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void(CLAP_ABI* destroy)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* set_scale)(const clap_plugin_t* plugin, double scale);
    bool(CLAP_ABI* get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool(CLAP_ABI* can_resize)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    bool(CLAP_ABI* adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool(CLAP_ABI* set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool(CLAP_ABI* set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool(CLAP_ABI* set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void(CLAP_ABI* suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool(CLAP_ABI* show)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* hide)(const clap_plugin_t* plugin);
} clap_plugin_gui_t;

/* Five function pointers, 40 bytes. */
typedef struct clap_host_gui {
    void(CLAP_ABI* resize_hints_changed)(const clap_host_t* host);
    bool(CLAP_ABI* request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
    bool(CLAP_ABI* request_show)(const clap_host_t* host);
    bool(CLAP_ABI* request_hide)(const clap_host_t* host);
    void(CLAP_ABI* closed)(const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

/* ---- extension: timer support ------------------------------------------------------ */

static const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

typedef struct clap_plugin_timer_support {
    void(CLAP_ABI* on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

typedef struct clap_host_timer_support {
    /* On success the host writes the new id through timer_id; that id later reaches on_timer. */
    bool(CLAP_ABI* register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
    bool(CLAP_ABI* unregister_timer)(const clap_host_t* host, clap_id timer_id);
} clap_host_timer_support_t;

/* ---- extension: posix fd support ----------------------------------------------------- */

static const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

enum {
    /* Bits for the flags argument, combined with OR. */
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;

typedef struct clap_plugin_posix_fd_support {
    void(CLAP_ABI* on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

typedef struct clap_host_posix_fd_support {
    bool(CLAP_ABI* register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool(CLAP_ABI* modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool(CLAP_ABI* unregister_fd)(const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

/* ---- extension: log and thread check ------------------------------------------------ */

static const char CLAP_EXT_LOG[] = "clap.log";

enum {
    /* Severity levels passed to log, ordered from least to most severe, with two misbehaviour
       kinds after them. */
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
typedef int32_t clap_log_severity;

typedef struct clap_host_log {
    void(CLAP_ABI* log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;

static const char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

typedef struct clap_host_thread_check {
    /* Lets code ask the host which thread it is running on. */
    bool(CLAP_ABI* is_main_thread)(const clap_host_t* host);
    bool(CLAP_ABI* is_audio_thread)(const clap_host_t* host);
} clap_host_thread_check_t;

/* ---- layout checks (x86-64, both Windows and Linux) ----------------------------------- */

#ifdef __cplusplus
#define CLAP_ABI_ASSERT(cond, msg) static_assert(cond, msg)
#else
/* _Static_assert in C and static_assert in C++, so the same checks run in both languages. */
#define CLAP_ABI_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

CLAP_ABI_ASSERT(sizeof(clap_version_t) == 12, "clap_version");
/* Every event record begins with this 16-byte header, so the offsets of all event fields depend on
   it. */
CLAP_ABI_ASSERT(sizeof(clap_event_header_t) == 16, "clap_event_header");
CLAP_ABI_ASSERT(offsetof(clap_event_header_t, space_id) == 8, "clap_event_header.space_id");
CLAP_ABI_ASSERT(offsetof(clap_event_header_t, type) == 10, "clap_event_header.type");
CLAP_ABI_ASSERT(offsetof(clap_event_header_t, flags) == 12, "clap_event_header.flags");
CLAP_ABI_ASSERT(sizeof(clap_event_note_t) == 40, "clap_event_note");
CLAP_ABI_ASSERT(offsetof(clap_event_note_t, key) == 24, "clap_event_note.key");
CLAP_ABI_ASSERT(offsetof(clap_event_note_t, velocity) == 32, "clap_event_note.velocity");
CLAP_ABI_ASSERT(sizeof(clap_event_param_value_t) == 56, "clap_event_param_value");
CLAP_ABI_ASSERT(offsetof(clap_event_param_value_t, cookie) == 24, "clap_event_param_value.cookie");
CLAP_ABI_ASSERT(offsetof(clap_event_param_value_t, note_id) == 32, "clap_event_param_value.note_id");
CLAP_ABI_ASSERT(offsetof(clap_event_param_value_t, key) == 40, "clap_event_param_value.key");
CLAP_ABI_ASSERT(offsetof(clap_event_param_value_t, value) == 48, "clap_event_param_value.value");
CLAP_ABI_ASSERT(sizeof(clap_event_param_mod_t) == 56, "clap_event_param_mod");
CLAP_ABI_ASSERT(sizeof(clap_event_param_gesture_t) == 20, "clap_event_param_gesture");
/* Checks the padding after flags and the packing of the two 16-bit signature fields at the end. */
CLAP_ABI_ASSERT(sizeof(clap_event_transport_t) == 104, "clap_event_transport");
CLAP_ABI_ASSERT(offsetof(clap_event_transport_t, song_pos_beats) == 24,
                "clap_event_transport.song_pos_beats");
CLAP_ABI_ASSERT(offsetof(clap_event_transport_t, tempo) == 40, "clap_event_transport.tempo");
CLAP_ABI_ASSERT(offsetof(clap_event_transport_t, bar_number) == 96, "clap_event_transport.bar_number");
CLAP_ABI_ASSERT(offsetof(clap_event_transport_t, tsig_denom) == 102, "clap_event_transport.tsig_denom");
CLAP_ABI_ASSERT(sizeof(clap_event_midi_t) == 24, "clap_event_midi");
CLAP_ABI_ASSERT(offsetof(clap_event_midi_t, data) == 18, "clap_event_midi.data");
/* Two pointers at 0 and 8, the two counts at 16 and 20, and the mask at 24. */
CLAP_ABI_ASSERT(sizeof(clap_audio_buffer_t) == 32, "clap_audio_buffer");
CLAP_ABI_ASSERT(sizeof(clap_process_t) == 64, "clap_process");
CLAP_ABI_ASSERT(offsetof(clap_process_t, audio_inputs_count) == 40, "clap_process.audio_inputs_count");
CLAP_ABI_ASSERT(offsetof(clap_process_t, in_events) == 48, "clap_process.in_events");
CLAP_ABI_ASSERT(sizeof(clap_host_t) == 88, "clap_host");
CLAP_ABI_ASSERT(offsetof(clap_host_t, get_extension) == 56, "clap_host.get_extension");
CLAP_ABI_ASSERT(sizeof(clap_plugin_descriptor_t) == 88, "clap_plugin_descriptor");
CLAP_ABI_ASSERT(offsetof(clap_plugin_descriptor_t, features) == 80, "clap_plugin_descriptor.features");
CLAP_ABI_ASSERT(sizeof(clap_plugin_t) == 96, "clap_plugin");
CLAP_ABI_ASSERT(sizeof(clap_plugin_entry_t) == 40, "clap_plugin_entry");
CLAP_ABI_ASSERT(sizeof(clap_audio_port_info_t) == 288, "clap_audio_port_info");
CLAP_ABI_ASSERT(offsetof(clap_audio_port_info_t, flags) == 260, "clap_audio_port_info.flags");
CLAP_ABI_ASSERT(offsetof(clap_audio_port_info_t, port_type) == 272, "clap_audio_port_info.port_type");
CLAP_ABI_ASSERT(offsetof(clap_audio_port_info_t, in_place_pair) == 280, "clap_audio_port_info.in_place_pair");
CLAP_ABI_ASSERT(sizeof(clap_note_port_info_t) == 268, "clap_note_port_info");
/* The largest record here. Any change to CLAP_NAME_SIZE or CLAP_PATH_SIZE breaks this check. */
CLAP_ABI_ASSERT(sizeof(clap_param_info_t) == 1320, "clap_param_info");
CLAP_ABI_ASSERT(offsetof(clap_param_info_t, cookie) == 8, "clap_param_info.cookie");
CLAP_ABI_ASSERT(offsetof(clap_param_info_t, module) == 272, "clap_param_info.module");
CLAP_ABI_ASSERT(offsetof(clap_param_info_t, min_value) == 1296, "clap_param_info.min_value");
CLAP_ABI_ASSERT(offsetof(clap_note_port_info_t, name) == 12, "clap_note_port_info.name");
CLAP_ABI_ASSERT(offsetof(clap_event_param_gesture_t, param_id) == 16, "clap_event_param_gesture.param_id");
CLAP_ABI_ASSERT(offsetof(clap_event_transport_t, flags) == 16, "clap_event_transport.flags");
CLAP_ABI_ASSERT(offsetof(clap_event_transport_t, loop_start_beats) == 56, "clap_event_transport.loop_start");
CLAP_ABI_ASSERT(offsetof(clap_event_transport_t, bar_start) == 88, "clap_event_transport.bar_start");
CLAP_ABI_ASSERT(offsetof(clap_event_note_t, note_id) == 16, "clap_event_note.note_id");
/* A context pointer and a function pointer each. */
CLAP_ABI_ASSERT(sizeof(clap_istream_t) == 16 && sizeof(clap_ostream_t) == 16, "clap streams");
CLAP_ABI_ASSERT(sizeof(clap_plugin_factory_t) == 24, "clap_plugin_factory");
CLAP_ABI_ASSERT(sizeof(clap_plugin_factory_as_vst3_t) == 32, "clap_plugin_factory_as_vst3");
CLAP_ABI_ASSERT(sizeof(clap_plugin_info_as_vst3_t) == 24, "clap_plugin_info_as_vst3");
CLAP_ABI_ASSERT(sizeof(clap_plugin_params_t) == 48, "clap_plugin_params");
CLAP_ABI_ASSERT(sizeof(clap_host_params_t) == 24, "clap_host_params");
CLAP_ABI_ASSERT(sizeof(clap_plugin_gui_t) == 120, "clap_plugin_gui");
CLAP_ABI_ASSERT(sizeof(clap_host_gui_t) == 40, "clap_host_gui");
/* Also rests on the union staying pointer-sized on every target listed above. */
CLAP_ABI_ASSERT(sizeof(clap_window_t) == 16, "clap_window");
/* Only holds where bool is one byte. */
CLAP_ABI_ASSERT(sizeof(clap_gui_resize_hints_t) == 12, "clap_gui_resize_hints");

#ifdef __cplusplus
}
#endif

#endif /* TRVL_CLAP_ABI_H */
