/* The parts of libobs that need FFmpeg, for the test host built without it:
 * the video scaler, the audio resampler, media remuxing and image loading.
 * Each logs once what was asked of it and fails the way its caller already
 * handles (a scaler that cannot be made, no resampler, no image), so a test
 * that reaches one of them sees a clear failure and not a crash. The test host
 * keeps its output in BGRA at the canvas size and creates no audio or image
 * sources, so none of these runs in a passing test. */
#include "util/base.h"
#include "media-io/video-scaler.h"
#include "media-io/audio-resampler.h"
#include "media-io/media-remux.h"
#include "graphics/graphics.h"

static void without_ffmpeg(const char *what)
{
	blog(LOG_WARNING, "%s: not in this build of libobs (no FFmpeg)", what);
}

int video_scaler_create(video_scaler_t **scaler, const struct video_scale_info *dst,
			const struct video_scale_info *src, enum video_scale_type type)
{
	(void)dst;
	(void)src;
	(void)type;
	*scaler = NULL;
	without_ffmpeg("video scaler");
	return VIDEO_SCALER_FAILED;
}

void video_scaler_destroy(video_scaler_t *scaler)
{
	(void)scaler;
}

bool video_scaler_scale(video_scaler_t *scaler, uint8_t *output[], const uint32_t out_linesize[],
			const uint8_t *const input[], const uint32_t in_linesize[])
{
	(void)scaler;
	(void)output;
	(void)out_linesize;
	(void)input;
	(void)in_linesize;
	return false;
}

audio_resampler_t *audio_resampler_create(const struct resample_info *dst, const struct resample_info *src)
{
	(void)dst;
	(void)src;
	without_ffmpeg("audio resampler");
	return NULL;
}

void audio_resampler_destroy(audio_resampler_t *resampler)
{
	(void)resampler;
}

bool audio_resampler_resample(audio_resampler_t *resampler, uint8_t *output[], uint32_t *out_frames,
			      uint64_t *ts_offset, const uint8_t *const input[], uint32_t in_frames)
{
	(void)resampler;
	(void)output;
	(void)ts_offset;
	(void)input;
	(void)in_frames;
	*out_frames = 0;
	return false;
}

bool media_remux_job_create(media_remux_job_t *job, const char *in_filename, const char *out_filename)
{
	(void)in_filename;
	(void)out_filename;
	*job = NULL;
	without_ffmpeg("remux");
	return false;
}

bool media_remux_job_process(media_remux_job_t job, media_remux_progress_callback callback, void *data)
{
	(void)job;
	(void)callback;
	(void)data;
	return false;
}

void media_remux_job_destroy(media_remux_job_t job)
{
	(void)job;
}

void gs_init_image_deps(void) {}

void gs_free_image_deps(void) {}

uint8_t *gs_create_texture_file_data3(const char *file, enum gs_image_alpha_mode alpha_mode,
				      enum gs_color_format *format, uint32_t *cx, uint32_t *cy,
				      enum gs_color_space *space)
{
	(void)alpha_mode;
	*format = GS_UNKNOWN;
	*cx = 0;
	*cy = 0;
	*space = GS_CS_SRGB;
	blog(LOG_WARNING, "image '%s': not in this build of libobs (no FFmpeg)", file ? file : "");
	return NULL;
}

uint8_t *gs_create_texture_file_data2(const char *file, enum gs_image_alpha_mode alpha_mode,
				      enum gs_color_format *format, uint32_t *cx, uint32_t *cy)
{
	enum gs_color_space space;
	return gs_create_texture_file_data3(file, alpha_mode, format, cx, cy, &space);
}

uint8_t *gs_create_texture_file_data(const char *file, enum gs_color_format *format, uint32_t *cx,
				     uint32_t *cy)
{
	return gs_create_texture_file_data2(file, GS_IMAGE_ALPHA_STRAIGHT, format, cx, cy);
}
