// What every pixel of one draw shares, computed once per vertex and handed
// to the fragment stage unchanged (flat): the stretch that turns the
// ellipsoids into spheres, the sun in that frame, the colour terms of the
// scattering and the exposure. Included by both vertex stages.
#ifndef VESK_EARTH_RAY_FRAME
#define VESK_EARTH_RAY_FRAME

uniform vec3 v3InvWavelength;       // 1 / wavelength of red, green, blue (1/µm)
uniform float fKr4PI;               // Rayleigh constant x 4 pi
uniform float fKm4PI;               // Mie constant x 4 pi
uniform float fInnerRadius;         // a, km
uniform float fOuterRadius;         // A, km
uniform vec3 u_ellipsoid_radii;     // (1/a², 1/a², 1/b²)
uniform vec3 v3LightPos;            // unit vector toward the sun
uniform vec3 u_eye;                 // km

flat out vec3 v_stretch;     // (1, 1, a / b)
flat out vec3 v_sun;         // the sun's direction in the stretched frame
flat out vec3 v_rayleigh;    // 1 / wavelength^4: Rayleigh scattering's colour
flat out vec3 v_extinction;  // out-scattering per unit optical depth, per colour
flat out float v_exposure;

// Exposure of the mapping 1 - exp(-exposure * radiance) to display values:
// the eye adapts from the bright sky at the ground to the dark of space
// over the height of the atmosphere.
const float kExposureGround = 1.8;
const float kExposureSpace = 1.3;

void share_frame() {
    v_stretch = vec3(1.0, 1.0, sqrt(u_ellipsoid_radii.z / u_ellipsoid_radii.x));
    v_sun = normalize(v3LightPos * v_stretch);
    vec3 inv2 = v3InvWavelength * v3InvWavelength;
    v_rayleigh = inv2 * inv2;
    v_extinction = v_rayleigh * fKr4PI + fKm4PI;
    float eye_height = (length(u_eye * v_stretch) - fInnerRadius) / (fOuterRadius - fInnerRadius);
    v_exposure = mix(kExposureGround, kExposureSpace, smoothstep(0.0, 1.0, eye_height));
}

#endif
