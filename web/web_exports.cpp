// The functions the element calls: plain C names over a CWebPlayer handle,
// numbers and pointers into the module's memory. Sample counts pass as
// doubles, which hold them exactly (they stay far below 2^53).
#include <cstdlib>
#include <emscripten/emscripten.h>

#include "vid/movie.h"
#include "web/web_player.h"

extern "C" {

EMSCRIPTEN_KEEPALIVE CWebPlayer* qp_create() { return new CWebPlayer; }
EMSCRIPTEN_KEEPALIVE void qp_destroy(CWebPlayer* player) { delete player; }
EMSCRIPTEN_KEEPALIVE uint8_t* qp_alloc(uint32_t size) { return static_cast<uint8_t*>(std::malloc(size ? size : 1)); }
EMSCRIPTEN_KEEPALIVE void qp_free(void* bytes) { std::free(bytes); }

EMSCRIPTEN_KEEPALIVE int qp_load(CWebPlayer* player, const uint8_t* bytes, uint32_t size, const char* name)
{
    return player->Load(bytes, size, name) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE const char* qp_message(CWebPlayer* player) { return player->Message().c_str(); }
EMSCRIPTEN_KEEPALIVE int qp_loaded(CWebPlayer* player) { return player->IsLoaded() ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE int qp_width(CWebPlayer* player) { return player->Width(); }
EMSCRIPTEN_KEEPALIVE int qp_height(CWebPlayer* player) { return player->Height(); }
EMSCRIPTEN_KEEPALIVE uint32_t qp_frame_count(CWebPlayer* player) { return player->FrameCount(); }
EMSCRIPTEN_KEEPALIVE uint32_t qp_frame_number(CWebPlayer* player, uint32_t i) { return player->Movie().Frames()[i].Number; }
EMSCRIPTEN_KEEPALIVE double qp_frame_start(CWebPlayer* player, uint32_t i) { return double(player->Movie().Frames()[i].Start); }
EMSCRIPTEN_KEEPALIVE double qp_frame_end(CWebPlayer* player, uint32_t i) { return double(player->Movie().Frames()[i].End); }

EMSCRIPTEN_KEEPALIVE int qp_has_sound(CWebPlayer* player) { return player->Movie().HasSound() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE const uint8_t* qp_track(CWebPlayer* player) { return player->Movie().SoundTrack().Data; }
EMSCRIPTEN_KEEPALIVE uint32_t qp_track_length(CWebPlayer* player) { return player->Movie().SoundTrack().Length; }

EMSCRIPTEN_KEEPALIVE void qp_decode(CWebPlayer* player, uint32_t i) { player->Decode(i); }
EMSCRIPTEN_KEEPALIVE void qp_seek(CWebPlayer* player, uint32_t i) { player->Seek(i); }
EMSCRIPTEN_KEEPALIVE const uint8_t* qp_rgba(CWebPlayer* player, int negative) { return player->Rgba(negative != 0); }
EMSCRIPTEN_KEEPALIVE uint32_t qp_decode_all(CWebPlayer* player, uint32_t rounds) { return player->DecodeAll(rounds); }

EMSCRIPTEN_KEEPALIVE const char* qp_position_text(double samples)
{
    static std::string text;
    text = PositionText(uint64_t(samples));
    return text.c_str();
}

}  // extern "C"
