// The ray-traced earth: the fragment work of both globe programs.
//
// World frame: WGS 84 earth-centred, kilometres, z the polar axis,
// longitude 0 along +x. The ray from the eye through the pixel is
// intersected with the earth ellipsoid and the atmosphere ellipsoid, given
// by their inverse squared radii (x, y, z): a point p lies on one when
// dot(p * p, radii) = 1. Scattering follows the real-time single-scattering
// model with Rayleigh and Mie terms and an exponential density falloff
// (density exp(-height / (scale depth * thickness)), optical depths from a
// fitted scale function), integrated with a few samples along the ray. The
// atmosphere shell is the earth ellipsoid scaled by 1.025, so stretching z by
// a / b turns both ellipsoids into concentric spheres of radii a and A: the
// model's heights and angles are taken in that stretched frame.
//
// Depth: the surface hit writes the logarithmic depth of
// scene_log_depth (scene_state_block.glsl) for its clip w, so the globe and
// the objects drawn relative to the eye share one depth buffer; the sky
// writes the far plane.
#ifndef VESK_EARTH_RAY_COMMON
#define VESK_EARTH_RAY_COMMON

// Fixed for the model (some are read by the vertex stage's
// earth_ray_frame.glsl, which hands their derived values over flat).
uniform sampler2D in_texture1;        // day imagery (unit 0)
uniform sampler2D in_texture2;        // night lights (unit 1)
uniform float fInnerRadius;           // a: equatorial radius of the earth, km
uniform float fKrESun;                // Rayleigh constant x sun brightness
uniform float fKmESun;                // Mie constant x sun brightness
uniform float fScale;                 // 1 / (A - a): km to atmosphere thicknesses
uniform float fScaleDepth;            // height of the average density, in thicknesses
uniform float fScaleOverScaleDepth;   // fScale / fScaleDepth
uniform float g;                      // Mie asymmetry
uniform float g2;                     // g * g
uniform vec3 u_ellipsoid_radii;       // (1/a², 1/a², 1/b²)
uniform vec3 u_ellipsoid_outer_radii; // (1/A², 1/A², 1/B²)
// Per frame.
uniform float u_logz_fcoef;           // 2 / log2(far + 1)
uniform mat4 u_wvp;                   // projection x view
uniform vec3 v3LightPos;              // unit vector toward the sun
uniform vec3 u_eye;                   // the eye, km
uniform vec3 u_eye_squared;           // the eye's components squared in double precision

// From the vertex stage (earth_ray_frame.glsl).
flat in vec3 v_stretch;     // (1, 1, a / b)
flat in vec3 v_sun;         // the sun's direction in the stretched frame
flat in vec3 v_rayleigh;    // 1 / wavelength^4
flat in vec3 v_extinction;  // out-scattering per unit optical depth
flat in float v_exposure;

layout(location = 0) out vec4 frag_color;
// The pick id: the earth and its sky are no object (-1.0, the clear id), so
// a pick surface's id attachment is defined wherever the globe was drawn.
layout(location = 1) out vec4 frag_id;

// Samples along the ray: few, so that a software rasteriser keeps up.
const int kSamples = 3;
// Sunlight on the ground, relative to the imagery's albedo.
const float kSunLight = 2.0;
// Half width of the earth shadow's edge in the air, in atmosphere thicknesses.
const float kShadowEdge = 0.03;
// Gain of the night-lights imagery.
const float kNightLights = 2.5;
const float kPi = 3.14159265;

// The optical depth from a point out of the atmosphere, along a direction
// at cos_angle to the vertical, is fScaleDepth x exp(scale_exponent) in
// atmosphere thicknesses, times the relative density at the point (the fit
// for a scale depth of 0.25).
float scale_exponent(float cos_angle) {
    float x = 1.0 - cos_angle;
    return -0.00287 + x * (0.459 + x * (3.83 + x * (-6.80 + x * 5.25)));
}

// The logarithm of the air's relative density at `height` km from the
// centre (stretched frame): densities and optical depths are taken as one
// exponential each.
float log_density_at(float height) {
    return fScaleOverScaleDepth * (fInnerRadius - height);
}

// Optical depth out of the atmosphere from a point of log density
// `log_density`, at cos_angle to the vertical.
float depth_out(float log_density, float cos_angle) {
    return fScaleDepth * exp(log_density + scale_exponent(cos_angle));
}

// 1 where the sun shines on a point p of the air (stretched frame;
// height2 = |p|², toward_sun = dot(sun, p)), 0 in the planet's shadow, with
// a soft edge: the fitted optical depth alone lets light through the
// planet. The sun ray's closest approach to the centre, c, is compared
// with a through c² - a² ~ 2 a (c - a).
float sunlit(float height2, float toward_sun) {
    float passing2 = height2 - toward_sun * toward_sun;
    float above = (passing2 - fInnerRadius * fInnerRadius) * (0.5 / fInnerRadius) * fScale;
    return toward_sun >= 0.0 ? 1.0 : smoothstep(-kShadowEdge, kShadowEdge, above);
}

// Parameters (near, far) where the ray u_eye + t * d meets the ellipsoid of
// inverse squared radii `radii`; near > far when it misses. The quadratic
// is solved without cancellation, and its constant term takes the eye
// squared in double precision: near the ground it is a small difference of
// two numbers close to 1.
vec2 ray_ellipsoid(vec3 d, vec3 radii) {
    float qa = dot(d * d, radii);
    float qb = dot(u_eye * d, radii);
    float qc = dot(u_eye_squared, radii) - 1.0;
    float disc = qb * qb - qa * qc;
    if (disc < 0.0) return vec2(1.0, -1.0);
    float s = sqrt(disc);
    float q = qb < 0.0 ? s - qb : -qb - s;
    if (q == 0.0) return vec2(0.0);
    float t0 = q / qa;
    float t1 = qc / q;
    return vec2(min(t0, t1), max(t0, t1));
}

// The pixel's ray in the stretched frame: its unit direction, its start S
// and its length to where it ends, E.
//
// Optical depth from S to a point P of the ray is the difference of two
// depths out of the atmosphere: along the ray (S out minus P out) for a ray
// that leaves into the sky, and looking back along it (P out minus S out)
// for a ray that ends on the ground, whose forward depths would run through
// the planet. `facing` selects the one (1: back, -1: along) and
// `start_offset` is S's signed term.
struct Ray {
    vec3 dn;
    vec3 start;
    float length;
    float facing;
    float start_offset;
};

Ray stretched_ray(vec3 d, float t_start, float t_end, bool ground) {
    Ray r;
    vec3 ds = d * v_stretch;
    float ds_length = length(ds);
    r.dn = ds * (1.0 / ds_length);
    r.start = (u_eye + d * t_start) * v_stretch;
    r.length = (t_end - t_start) * ds_length;
    r.facing = ground ? 1.0 : -1.0;
    float start_height = length(r.start);
    float start_cos = dot(r.dn, r.start) / start_height;
    r.start_offset = -r.facing * depth_out(log_density_at(start_height), -r.facing * start_cos);
    return r;
}

// A point of the ray (stretched frame) with what its optical depths need.
struct Sample {
    float height2;      // |p|²
    float height;       // |p|
    float log_density;
    float toward_sun;   // dot(sun, p)
    vec2 depth;         // optical depth to the sun, and toward the ray's start
};

Sample sample_at(Ray r, vec3 p) {
    Sample s;
    s.height2 = dot(p, p);
    float inv_height = inversesqrt(s.height2);
    s.height = s.height2 * inv_height;
    s.log_density = log_density_at(s.height);
    s.toward_sun = dot(v_sun, p);
    s.depth = vec2(depth_out(s.log_density, s.toward_sun * inv_height),
                   r.facing * depth_out(s.log_density, -r.facing * dot(r.dn, p) * inv_height) + r.start_offset);
    return s;
}

// The light scattered toward the eye along the ray: (rayleigh, mie) before
// their phase functions, summed at the midpoints of kSamples steps.
void scatter(Ray r, out vec3 rayleigh, out vec3 mie) {
    float step_length = r.length / float(kSamples);
    vec3 step = r.dn * step_length;
    vec3 p = r.start + step * 0.5;
    vec3 sum = vec3(0.0);
    for (int i = 0; i < kSamples; ++i) {
        Sample s = sample_at(r, p);
        // density x attenuation in one exponential
        sum += exp(s.log_density - max(s.depth.x + s.depth.y, 0.0) * v_extinction) *
               sunlit(s.height2, s.toward_sun);
        p += step;
    }
    sum *= step_length * fScale;
    rayleigh = sum * v_rayleigh * fKrESun;
    mie = sum * fKmESun;
}

// Rayleigh and Mie phase functions of the angle between the sun and the
// direction back toward the eye.
vec3 phased(vec3 rayleigh, vec3 mie, vec3 d) {
    float c = dot(v3LightPos, -d);
    float rayleigh_phase = 0.75 * (1.0 + c * c);
    float spread = 1.0 + g2 - 2.0 * g * c;
    float mie_phase = 1.5 * ((1.0 - g2) / (2.0 + g2)) * (1.0 + c * c) / (spread * sqrt(spread));
    return rayleigh * rayleigh_phase + mie * mie_phase;
}

// Window depth of a point at parameter t on the ray, as scene_log_depth
// places a vertex: z_ndc = log2(1 + w) * u_logz_fcoef - 1. The clip w is
// taken relative to the eye (the eye itself has w = 0), which keeps it
// free of the large terms of the matrix's translation.
float log_depth(vec3 d, float t) {
    vec3 w_row = vec3(u_wvp[0][3], u_wvp[1][3], u_wvp[2][3]);
    float w = t * dot(w_row, d);
    return log2(max(1e-6, 1.0 + w)) * u_logz_fcoef * 0.5;
}

// The globe's colour and depth for the pixel whose ray from the eye has
// the unit direction d; `eye_inside`: the ray starts at the eye rather
// than where it enters the atmosphere.
void shade_globe(bool eye_inside, vec3 d) {
    vec2 air = ray_ellipsoid(d, u_ellipsoid_outer_radii);
    vec2 earth = ray_ellipsoid(d, u_ellipsoid_radii);
    bool hits_ground = earth.x <= earth.y && earth.x > 0.0;

    // Texture coordinates of the ground point and their steps to the next
    // pixels, taken while every pixel of the quad still runs: geodetic
    // latitude (the ellipsoid's normal), longitude 0 at +x; the image's top
    // row (north) at t = 0, longitude -180 at s = 0.
    vec3 normal = normalize((u_eye + d * max(earth.x, 0.0)) * u_ellipsoid_radii);
    vec2 uv = vec2(atan(normal.y, normal.x) * (0.5 / kPi) + 0.5, 0.5 - asin(clamp(normal.z, -1.0, 1.0)) / kPi);
    vec2 uv_dx = dFdx(uv);
    vec2 uv_dy = dFdy(uv);
    // Across the date line s jumps by 1: the step is the rest.
    uv_dx.x -= floor(uv_dx.x + 0.5);
    uv_dy.x -= floor(uv_dy.x + 0.5);

    if (air.x > air.y || air.y <= 0.0) discard;  // the ray misses the atmosphere
    float t_start = eye_inside ? 0.0 : max(air.x, 0.0);
    float t_end = hits_ground ? earth.x : air.y;

    Ray ray = stretched_ray(d, t_start, t_end, hits_ground);
    vec3 rayleigh, mie;
    scatter(ray, rayleigh, mie);
    vec3 radiance = phased(rayleigh, mie, d);

    if (hits_ground) {
        // Sunlight reaching the ground through the air and the ground's
        // light on its way back to the eye.
        Sample end = sample_at(ray, ray.start + ray.dn * ray.length);
        vec3 to_eye = exp(-max(end.depth.y, 0.0) * v_extinction);
        vec3 sun_at_ground = exp(-end.depth.x * v_extinction);

        // Day imagery lit by the attenuated sun, night lights where the sun
        // is down, blended across the terminator by the sun's elevation.
        float sun_elevation = dot(normal, v3LightPos);
        vec3 day = textureGrad(in_texture1, uv, uv_dx, uv_dy).rgb;
        vec3 night = textureGrad(in_texture2, uv, uv_dx, uv_dy).rgb;
        vec3 lit = day * sun_at_ground * (kSunLight * max(sun_elevation, 0.0));
        vec3 lights = night * kNightLights * (1.0 - smoothstep(-0.12, 0.04, sun_elevation));
        radiance += (lit + lights) * to_eye;
        gl_FragDepth = log_depth(d, earth.x);
    } else {
        gl_FragDepth = 1.0;
    }
    frag_color = vec4(1.0 - exp(-v_exposure * radiance), 1.0);
    frag_id = vec4(-1.0, 0.0, 0.0, 1.0);
}

#endif
