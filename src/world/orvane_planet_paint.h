// Lit planet spheres and their flat overlays: the sphere meshes in 16 levels of detail, the key,
// ambient and fleet lights, each planet's spin, and the overlay pictures drawn through a batch.
#pragma once

#include <cstdint>

#include "orvane.h"

enum { PLANET_MESH_LEVELS = 16, PLANET_FLEET_LIGHTS = 4 };

// One precomputed sphere: 3 floats per vertex, 2 per texture coordinate, 3 per normal.
struct PlanetMesh {
    float* vertices;
    float* coords;
    float* normals;
    int triangles;
};

// A fleet as a light source for one planet layer.
struct PlanetFleetLight {
    int32_t key;  // intensity x 1000, truncated and clamped
    float intensity;
    float x, y;
    float weight;  // the fleet's units
    int32_t n;
};
static_assert(sizeof(PlanetFleetLight) == 24, "fleet light record is 24 bytes");

// Builds the meshes once per process.
void planet_paint_init();
void _planet_paint_init_size(int level, int detail, int hq);
void _planet_paint_init_size_disco(int level, int detail, int hq);
// The mesh table entry for a variant (2 x disco + hq) and level.
const PlanetMesh& planet_mesh(int disco, int hq, int level);
// The level of detail for a sphere of that size on screen (4 pi r^2 k).
int planet_mesh_level(float size);
// Draws the fitting mesh with the bound texture.
void do_sphere(float size, int hq, unsigned mode);

// The video-quality setting: above 2 fleet lights, 2 or more high-quality meshes.
int planet_paint_quality();
// What a quality gives: high-quality meshes (2 and above), fleet lights (above 2).
bool planet_quality_hq(int quality);
bool planet_quality_fleet_lights(int quality);

void planets_paint(Orvane& world, float k);
void planets_paint_spheres(Orvane& world, float k);
void planets_paint_overlays(Orvane& world);

// The spin of a planet as three rotations (angle, axis) applied in order; returns how many.
int planet_spin(int seed, float time, unsigned mode, float angles[3], float axes[3][3]);

// Fills each record's intensity and key for a planet at (px, py).
void planet_fleet_light_weigh(PlanetFleetLight* lights, int count, float px, float py);
// Moves the brightest min(count, 4) records, brightest first, to the front; ties keep record order.
int planet_fleet_lights_pick(PlanetFleetLight* lights, int count);

const float* _color_2f(int color, float f);
void normalize(float* v);
void CalculateSurfaceNormal(float* a, float* b, float* c, float* out);
int my_light_sort(const void* a, const void* b);
void p_my_color(unsigned c);
void p_my_color2(unsigned c, unsigned char alpha);
void p_my_color2f(unsigned c, float f);
