// Lit planet spheres and planet overlays. Meshes are built once; per planet only the matrix, the
// lights and the texture change. Fleet lights take the four brightest fleets by a partial selection.
#include "orvane_planet_paint.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "colorblind.h"
#include "orvane_draw_paint.h"
#include "orvane_host.h"
#include "orvane_paint.h"
#include "ryn_gfx.h"
#include "ryn_log.h"

// Draws visible planets as up to two textured, lit sphere layers and then lays flat tinted
// pictures over them. The sphere meshes are built once into shared tables and picked by quality,
// disco flag and size. The sphere pass first surveys the visible items for the planets' mean
// position and the fleets that give light, then sets lights, matrix and texture for each layer.
// Fleet records live in one shared scratch array that is weighed and reordered again for each
// reflecting layer. GL state carries over from layer to layer and is put back to rest before the
// overlays are batched.
enum { _MODE_NORMAL = 0x4, _MODE_ADDITION = 0x8, _MODE_AMBIENT = 0x200, _MODE_DRAWBACK = 0x400,
       _MODE_LIGHTING = 0x800, _MODE_REFLECTION = 0x1000, _MODE_YAXIS = 0x20000, _MODE_DISCO = 0x200000 };

// Storage of one mesh, kept for the whole run.
struct _PlanetMeshData {
    std::vector<float> vertices, coords, normals;
};

// Indexed by (2 * disco + hq) * 16 + level, so the high-quality disco mesh of level 5 is entry 53.
// The pointers in an entry refer to the vectors of the same entry below.
static PlanetMesh _planet_mesh[4 * PLANET_MESH_LEVELS];
static _PlanetMeshData _planet_mesh_data[4 * PLANET_MESH_LEVELS];
static bool _planet_meshes_built = false;

// One record per item slot, so the survey of a frame cannot run past the end.
static PlanetFleetLight _planet_lights[ORVANE_ITEMS];

const PlanetMesh& planet_mesh(int disco, int hq, int level) {
    level = level < 0 ? 0 : level >= PLANET_MESH_LEVELS ? PLANET_MESH_LEVELS - 1 : level;
    return _planet_mesh[(2 * (disco ? 1 : 0) + (hq ? 1 : 0)) * PLANET_MESH_LEVELS + level];
}

// ---------------------------------------------------------------- small operations

const float* _color_2f(int color, float f) {
    // The buffer is shared by all calls: a result holds only until the next call, so hand it to GL
    // before asking for another colour. 0xFF8000 at f = 0.5 gives about 0.5, 0.25, 0; an f above 1
    // is not clamped.
    static float c[4];
    c[0] = ((color >> 16) & 255) * f / 255;
    c[1] = ((color >> 8) & 255) * f / 255;
    c[2] = (color & 255) * f / 255;
    c[3] = 1.0f;
    return c;
}

void normalize(float* v) {
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero or NaN length leaves the vector as it was instead of dividing by it.
    if (!(length > 0)) return;
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

void CalculateSurfaceNormal(float* a, float* b, float* c, float* out) {
    float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // The cross product (b - a) x (c - a), not brought to unit length. For (0,0,0), (1,0,0),
    // (0,1,0) it is (0,0,1); swapping b and c flips the sign.
    out[0] = u[1] * v[2] - u[2] * v[1];
    out[1] = u[2] * v[0] - u[0] * v[2];
    out[2] = u[0] * v[1] - u[1] * v[0];
}

int my_light_sort(const void* a, const void* b) {
    int ka = static_cast<const PlanetFleetLight*>(a)->key, kb = static_cast<const PlanetFleetLight*>(b)->key;
    // Compares instead of subtracting, since the difference of two keys clamped at opposite ends
    // would overflow an int. The larger key comes first.
    return ka > kb ? -1 : ka < kb ? 1 : 0;
}

void p_my_color(unsigned c) { glColor4ub((c >> 16) & 255, (c >> 8) & 255, c & 255, 255); }
void p_my_color2(unsigned c, unsigned char alpha) { glColor4ub((c >> 16) & 255, (c >> 8) & 255, c & 255, alpha); }
void p_my_color2f(unsigned c, float f) {
    glColor4f(((c >> 16) & 255) * f / 255, ((c >> 8) & 255) * f / 255, (c & 255) * f / 255, 1.0f);
}

// ---------------------------------------------------------------- meshes

// The point at latitude theta and longitude phi on the enclosing sphere, its normal and coordinate.
static void _planet_point(double theta, double phi, double f, float* v, float* t, float* nrm) {
    double x = std::sin(theta) * std::cos(phi), y = std::cos(theta), z = std::sin(theta) * std::sin(phi);
    v[0] = static_cast<float>(f * x);
    v[1] = static_cast<float>(f * y);
    v[2] = static_cast<float>(f * z);
    nrm[0] = static_cast<float>(x);
    nrm[1] = static_cast<float>(y);
    nrm[2] = static_cast<float>(z);
    normalize(nrm);
    // The last column of cells ends at phi = 2 pi with u = 1 rather than wrapping to 0, so the
    // texture does not run backwards across the seam.
    t[0] = static_cast<float>(phi / (2 * M_PI));
    t[1] = static_cast<float>(theta / M_PI);
}

// Bands of n latitudes and 2n longitudes; with facets, each inner segment shares one tilted normal.
static void _planet_build(int entry, int n, bool disco) {
    _PlanetMeshData& data = _planet_mesh_data[entry];
    // There are 2n cells in each of n bands with two triangles each, less the 2n that collapse at
    // each pole: n = 4 gives 64 - 16 = 48. The count must match the calls of put below, which
    // writes by index without a bounds check.
    const int triangles = 4 * n * n - 4 * n;
    data.vertices.assign(static_cast<size_t>(triangles) * 9, 0.0f);
    data.coords.assign(static_cast<size_t>(triangles) * 6, 0.0f);
    data.normals.assign(static_cast<size_t>(triangles) * 9, 0.0f);
    // Slightly above 1, about 1.11 for n = 4, to push the vertices outside the unit sphere because
    // flat faces cut inside the sphere their corners lie on. The normals stay unscaled.
    const double f = 1 / std::cos(2 * M_PI / (3.5 * n));
    int at = 0;  // vertex index
    auto put = [&](double theta, double phi) {
        _planet_point(theta, phi, f, &data.vertices[3 * at], &data.coords[2 * at], &data.normals[3 * at]);
        at++;
    };
    for (int i = 0; i < n; i++) {
        double t0 = i * M_PI / n, t1 = (i + 1) * M_PI / n;
        for (int j = 0; j < 2 * n; j++) {
            double p0 = j * M_PI / n, p1 = (j + 1) * M_PI / n;
            int first = at;
            // In the first band t0 is the pole, where both t0 corners coincide, so this triangle
            // would have no area. The other one is left out of the last band for the same reason.
            // Both run in the same rotational direction, which face culling depends on.
            if (i != 0) {
                put(t1, p0);
                put(t0, p0);
                put(t0, p1);
            }
            if (i != n - 1) {
                put(t0, p1);
                put(t1, p1);
                put(t1, p0);
            }
            // The polar bands are left out because their cells have one triangle, while the mean
            // below divides by six vertices. The random tilt of up to 0.15 per axis draws three
            // numbers from orvane_rand per cell, so building the meshes advances that sequence.
            if (disco && i != 0 && i != n - 1) {
                float mean[3] = {0, 0, 0};
                for (int k = first; k < at; k++)
                    for (int c = 0; c < 3; c++) mean[c] += data.normals[3 * k + c];
                for (int c = 0; c < 3; c++)
                    mean[c] = mean[c] / 6 + static_cast<float>(orvane_rand()) / ORVANE_RAND_MAX * 0.3f - 0.15f;
                normalize(mean);
                for (int k = first; k < at; k++)
                    for (int c = 0; c < 3; c++) data.normals[3 * k + c] = mean[c];
            }
        }
    }
    // The pointers are taken after the vectors have their final size; resizing a vector later
    // would leave them dangling.
    PlanetMesh& mesh = _planet_mesh[entry];
    mesh.vertices = data.vertices.data();
    mesh.coords = data.coords.data();
    mesh.normals = data.normals.data();
    mesh.triangles = triangles;
}

void _planet_paint_init_size(int level, int detail, int hq) {
    // The detail is a request, not the triangle count: 50 gives n = 5 and 80 triangles, 128 gives
    // n = 8 and 224.
    int n = static_cast<int>(std::sqrt(detail / 2.0));
    _planet_build((hq ? 1 : 0) * PLANET_MESH_LEVELS + level, n, false);
}

void _planet_paint_init_size_disco(int level, int detail, int hq) {
    // Without the halving, disco balls get finer facets for the same detail: 50 gives n = 7 and
    // 168 triangles.
    int n = static_cast<int>(std::sqrt(static_cast<double>(detail)));
    _planet_build((2 + (hq ? 1 : 0)) * PLANET_MESH_LEVELS + level, n, true);
}

void planet_paint_init() {
    if (_planet_meshes_built) return;
    _planet_meshes_built = true;
    for (int i = 0; i < PLANET_MESH_LEVELS; i++) {
        // Integer steps from 50 at level 0 to 128 at level 15. The low-quality meshes below use 32
        // at every level, so there the level does not change the density.
        int detail = 50 + 78 * i / 15;
        ryn_iprintf("planet_paint_init: (hq) %d = %d faces\n", i, detail);
        _planet_paint_init_size(i, detail, 1);
        _planet_paint_init_size_disco(i, detail, 1);
        ryn_iprintf("planet_paint_init: (lq) %d = %d faces\n", i, 32);
        _planet_paint_init_size(i, 32, 0);
        _planet_paint_init_size_disco(i, 32, 0);
    }
}

int planet_mesh_level(float size) {
    // One level per 512 units of size: radius 12 at k = 1 has a size of about 1810 and gets level
    // 3, radius 24 has about 7238 and gets level 14. The upper limit is tested before the cast so
    // that a huge size cannot overflow the int.
    float level = std::floor(16 * size / 8192);
    if (!(level > 0)) return 0;  // NaN too
    return level >= PLANET_MESH_LEVELS - 1 ? PLANET_MESH_LEVELS - 1 : static_cast<int>(level);
}

void do_sphere(float size, int hq, unsigned mode) {
    const PlanetMesh& mesh = planet_mesh((mode & _MODE_DISCO) != 0, hq, planet_mesh_level(size));
    // The entries are null until planet_paint_init has run.
    if (!mesh.vertices) return;
    // Needs the normal, texture coordinate and vertex arrays enabled by the caller, and leaves
    // these pointers set, so later array drawing must set its own.
    glNormalPointer(GL_FLOAT, 0, mesh.normals);
    glTexCoordPointer(2, GL_FLOAT, 0, mesh.coords);
    glVertexPointer(3, GL_FLOAT, 0, mesh.vertices);
    glDrawArrays(GL_TRIANGLES, 0, 3 * mesh.triangles);
}

// ---------------------------------------------------------------- lights and spin

int planet_paint_quality() { return orvane_host_video_quality(); }

bool planet_quality_hq(int quality) { return quality >= 2; }
bool planet_quality_fleet_lights(int quality) { return quality > 2; }

void planet_fleet_light_weigh(PlanetFleetLight* lights, int count, float px, float py) {
    for (int i = 0; i < count; i++) {
        PlanetFleetLight& l = lights[i];
        double dx = px - l.x, dy = py - l.y;
        // A fleet on the planet's centre would divide by zero.
        double d2 = std::fmax(dx * dx + dy * dy, 1.0);
        // Falls off with the squared distance: 50 units at distance 100 give 50000 / 10000 = 5,
        // hence the key 5000.
        double intensity = l.weight * 1000.0 / d2;
        l.intensity = static_cast<float>(intensity);
        // Clamped: converting past the int range would put the brightest fleet last.
        double key = std::trunc(static_cast<double>(l.intensity) * 1000);
        l.key = !(key > INT_MIN) ? INT_MIN : key >= INT_MAX ? INT_MAX : static_cast<int32_t>(key);
    }
}

int planet_fleet_lights_pick(PlanetFleetLight* lights, int count) {
    int picked = count < PLANET_FLEET_LIGHTS ? count : PLANET_FLEET_LIGHTS;
    // Records are surveyed in item order, so the item number breaks ties as the record order would.
    std::partial_sort(lights, lights + picked, lights + count, [](const PlanetFleetLight& a, const PlanetFleetLight& b) {
        return a.key != b.key ? a.key > b.key : a.n < b.n;
    });
    // Records behind the picked ones are left in no particular order. That does no harm, as each
    // carries its item number and the next reflecting layer weighs them all again.
    return picked;
}

int planet_spin(int seed, float time, unsigned mode, float angles[3], float axes[3][3]) {
    // Widened so that 113 * S cannot overflow for a large seed.
    const long long S = seed;
    const double t = static_cast<double>(time) * 60;
    auto axis = [&](int k, float x, float y, float z) {
        axes[k][0] = x;
        axes[k][1] = y;
        axes[k][2] = z;
    };
    if (mode & _MODE_YAXIS) {
        // Turns 20 degrees per unit of time from a start set by the seed: seed 10 at time 1.5
        // gives 360 + 30 = 390. Only the first angle and axis are filled here, so callers must go
        // by the returned count.
        angles[0] = static_cast<float>(static_cast<double>(36 * S) + t / 3);
        axis(0, 0, 1, 0);
        return 1;
    }
    // Odd seeds turn one way and even seeds the other, at a speed varied by S % 43: seed 45 turns
    // at 1.02 * 20 = 20.4 degrees per unit of time. The first two angles are a fixed tilt; only
    // the third moves.
    const double sigma = (S % 2 != 0) ? 1 : -1;
    angles[0] = static_cast<float>(37 * S);
    axis(0, 0, 1, 0);
    angles[1] = static_cast<float>(113 * S);
    axis(1, 1, 0, 0);
    angles[2] = static_cast<float>(static_cast<double>(73 * S) + sigma * (1 + static_cast<double>(S % 43) / 100) * t / 3);
    axis(2, 0, 0, 1);
    return 3;
}

static bool _planet_in_view(const Orvane& world, const Item& item) {
    // A view without a size hides nothing. Otherwise only the centre counts, with the left and top
    // edges inside and the right and bottom edges outside.
    if (!(world.view_w > 0 && world.view_h > 0)) return true;
    return item.position_x >= world.view_x && item.position_x < world.view_x + world.view_w &&
           item.position_y >= world.view_y && item.position_y < world.view_y + world.view_h;
}

static const float _planet_black[4] = {0, 0, 0, 0};

void planets_paint_spheres(Orvane& world, float k) {
    PAINT_GL_WATCH();
    planet_paint_init();  // the shell's video start builds them; a frame before it must not draw from nothing
    const int quality = planet_paint_quality();
    const int hq = planet_quality_hq(quality) ? 1 : 0;
    const bool fleet_lights = planet_quality_fleet_lights(quality);
    glEnableClientState(GL_NORMAL_ARRAY);
    // The matrix scales by the planet's radius and would scale the normals too, so GL has to bring
    // them back to unit length or the brightness would depend on the size.
    glEnable(GL_NORMALIZE);
    glEnable(GL_LIGHTING);
    glEnable(GL_CULL_FACE);
    glEnable(GL_COLOR_MATERIAL);
    PAINT_GL_WATCH();
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    PAINT_GL_WATCH();
    glColorMaterial(GL_FRONT, GL_AMBIENT);
    PAINT_GL_WATCH();

    int lights = 0, planets = 0;
    double sum_x = 0, sum_y = 0;
    const int high = world.high_water < ORVANE_ITEMS ? world.high_water : ORVANE_ITEMS;
    for (int n = 1; n < high; n++) {
        const Item& item = world.items[n];
        if (item.in_use != 1 || !_planet_in_view(world, item)) continue;
        if (item.has_planet) {
            sum_x += item.position_x;
            sum_y += item.position_y;
            planets++;
        }
        // Intensity and key stay 0 here because they depend on the planet being lit;
        // planet_fleet_light_weigh fills them.
        if (item.has_fleet) {
            PlanetFleetLight& l = _planet_lights[lights++];
            l = PlanetFleetLight{0, 0, item.position_x, item.position_y, static_cast<float>(item.fleet_units), n};
        }
    }
    const float cx = planets ? static_cast<float>(sum_x / planets) : 0, cy = planets ? static_cast<float>(sum_y / planets) : 0;

    // The key lights stand around the mean of the visible planets, two at one corner on either
    // side of the plane and one at the opposite corner. A centre of (100, 200) puts them at (1540,
    // -520) twice and (-1340, 920).
    const float key_pos[3][4] = {{cx + 1440, cy - 720, -720, 1}, {cx + 1440, cy - 720, 720, 1}, {cx - 1440, cy + 720, -360, 1}};
    for (int i = 0; i < 3; i++) {
        GLenum light = static_cast<GLenum>(GL_LIGHT0 + i);
        glLightfv(light, GL_AMBIENT, _planet_black);
        glLightfv(light, GL_DIFFUSE, _planet_black);
        glLightfv(light, GL_SPECULAR, _planet_black);
        // GL transforms a light position by the matrix current at this call, so it must be set
        // before any planet's own matrix is pushed.
        glLightfv(light, GL_POSITION, key_pos[i]);
        glEnable(light);
    }
    glEnable(GL_LIGHT3);
    // Removes GL's default global ambient, which would otherwise brighten layers without the
    // ambient mode.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, _planet_black);
    PAINT_GL_WATCH();
    for (int i = 4; i < 8; i++) {
        GLenum light = static_cast<GLenum>(GL_LIGHT0 + i);
        if (fleet_lights) {
            glLightfv(light, GL_AMBIENT, _planet_black);
            glLightfv(light, GL_DIFFUSE, _planet_black);
            glLightfv(light, GL_SPECULAR, _planet_black);
            glEnable(light);
        } else {
            glDisable(light);
        }
    }
    PAINT_GL_WATCH();

    std::string image_name;
    unsigned texture = 0;
    const double t = world.time;
    for (int n = 1; n < high; n++) {
        Item& planet = world.items[n];
        if (planet.in_use != 1 || !planet.has_planet || !_planet_in_view(world, planet)) continue;
        for (int layer_index = 0; layer_index < 2; layer_index++) {
            const PlanetLayer& layer = planet.planet_style.layer[layer_index];
            const unsigned mode = layer.mode;
            if (mode == 0) continue;
            // The ambient material follows the current colour, so white lets the ambient of light
            // 3 through unchanged.
            glColor4ub(255, 255, 255, 255);
            const int c = colorblind_map(static_cast<int>(layer.color));
            glLightfv(GL_LIGHT3, GL_AMBIENT, (mode & _MODE_AMBIENT) ? _color_2f(c, layer.level) : _planet_black);
            if (mode & _MODE_LIGHTING) {
                glLightfv(GL_LIGHT0, GL_DIFFUSE, _color_2f(c, layer.level));
                glLightfv(GL_LIGHT1, GL_DIFFUSE, _color_2f(0xAAAAAA, layer.level));
                glLightfv(GL_LIGHT2, GL_DIFFUSE, _color_2f(c, layer.level));
            } else {
                // Light colours persist, so the previous layer's must be blacked out here.
                for (int i = 0; i < 3; i++) glLightfv(static_cast<GLenum>(GL_LIGHT0 + i), GL_DIFFUSE, _planet_black);
            }
            if (fleet_lights) {
                int picked = 0;
                if (mode & _MODE_REFLECTION) {
                    planet_fleet_light_weigh(_planet_lights, lights, planet.position_x, planet.position_y);
                    picked = planet_fleet_lights_pick(_planet_lights, lights);
                }
                for (int i = 0; i < PLANET_FLEET_LIGHTS; i++) {
                    GLenum light = static_cast<GLenum>(GL_LIGHT4 + i);
                    // With fewer than four fleets, or no reflection, the spare lights go black so
                    // that they do not keep an earlier planet's fleets.
                    if (i >= picked) {
                        glLightfv(light, GL_DIFFUSE, _planet_black);
                        continue;
                    }
                    const PlanetFleetLight& l = _planet_lights[i];
                    // Full brightness is reached at intensity 2, which 50 units give within a
                    // distance of about 158.
                    float s = std::fmin(1.0f, l.intensity * 0.5f);
                    unsigned color = item_at(world, l.n).render_color;
                    const float diffuse[4] = {((color >> 16) & 255) * s / 255, ((color >> 8) & 255) * s / 255,
                                              (color & 255) * s / 255, 1};
                    const float position[4] = {l.x, l.y, 32, 1};
                    glLightfv(light, GL_DIFFUSE, diffuse);
                    glLightfv(light, GL_POSITION, position);
                }
            }
            if (mode & _MODE_NORMAL) glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            // Comes after the normal mode, so addition wins if both bits are set; with neither,
            // the blending of the layer before stays in force.
            if (mode & _MODE_ADDITION) glBlendFunc(GL_ONE, GL_ONE);
            if (mode & _MODE_DRAWBACK) glDisable(GL_CULL_FACE);
            else glEnable(GL_CULL_FACE);

            glPushMatrix();
            glTranslatef(planet.position_x, planet.position_y, 0);
            glScalef(planet.planet_r, planet.planet_r, planet.planet_r);
            float angles[3], axes[3][3];
            int turns = planet_spin(planet.style_seed, static_cast<float>(t), mode, angles, axes);
            // GL applies the last rotation to the mesh first, so the sphere spins about its own z
            // axis and is then tilted by the fixed turns.
            for (int i = 0; i < turns; i++) glRotatef(angles[i], axes[i][0], axes[i][1], axes[i][2]);
            std::string name = DRAW_FIELD(layer.image);
            // The texture is looked up only when the name changes, or again for each layer while
            // the last lookup gave 0.
            if (name != image_name || texture == 0) {
                image_name = name;
                texture = gfx_img_get_tex(gfx_img_load(name.c_str()));
            }
            glBindTexture(GL_TEXTURE_2D, texture);
            do_sphere(static_cast<float>(4 * M_PI) * planet.planet_r * planet.planet_r * k, hq, mode);
            glPopMatrix();
            PAINT_GL_WATCH();
        }
    }

    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_NORMALIZE);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    // The resting state: lights off and the front face gfx_gl_state_reset sets.
    for (int i = 0; i < 8; i++) glDisable(static_cast<GLenum>(GL_LIGHT0 + i));
    glFrontFace(GL_CCW);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisableClientState(GL_NORMAL_ARRAY);
    glColor4f(1, 1, 1, 1);
    PAINT_GL_WATCH();
}

void planets_paint_overlays(Orvane& world) {
    static GBatch batch;
    std::string name;
    int img = 0;
    bool loaded = false;
    const int high = world.high_water < ORVANE_ITEMS ? world.high_water : ORVANE_ITEMS;
    for (int n = 1; n < high; n++) {
        const Item& planet = world.items[n];
        if (planet.in_use != 1 || !planet.has_planet || !_planet_in_view(world, planet)) continue;
        // The untrimmed picture spans 3.875 radii: radius 16 gives q = 15.5 and a side of 62,
        // centred on the planet.
        const float q = planet.planet_r * 1.9375f * 0.5f, side = 4 * q;
        const PlanetStyle& style = planet.planet_style;
        // The aura is recast as a flat layer to share the loop. Its image is left blank in this
        // copy, which is why the name is read from the style itself below.
        const PlanetLayerFlat overlays[2] = {style.layer2, {style.aura.color, {}, style.aura.on}};
        for (int which = 0; which < 2; which++) {
            const PlanetLayerFlat& layer = overlays[which];
            if (!layer.flag) continue;
            const char* field = which == 0 ? style.layer2.image : style.aura.image;
            std::string wanted = draw_field_text(field, sizeof style.aura.image);
            if (!loaded || wanted != name) {
                name = wanted;
                img = gfx_img_load(name.c_str());
                loaded = true;
            }
            if (!img) continue;
            const unsigned tex_gl = gfx_img_get_tex(img);
            const GfxImage& image = *_gfx_get_img(img);
            const GfxTexture& tex = *_gfx_get_tex(image.tex);
            const float ow = image.dst.w, oh = image.dst.h, tw = tex.rect.w, th = tex.rect.h;
            // These sizes are divisors below.
            if (!(ow > 0 && oh > 0 && tw > 0 && th > 0)) continue;
            const unsigned c = static_cast<unsigned>(colorblind_map(static_cast<int>(layer.color)));
            const float px = planet.position_x, py = planet.position_y;
            // Places a trimmed picture where it sat in its full frame. With a side of 62, a frame
            // 64 wide, an offset of 8 and a trimmed width of 48, x runs from px - 31 + 7.75 = px -
            // 23.25 to px + 23.25.
            const float x0 = px - 2 * q + side * image.dst.x / ow, y0 = py - 2 * q + side * image.dst.y / oh;
            const float x1 = x0 + side * image.src.w / ow, y1 = y0 + side * image.src.h / oh;
            const float left = image.src.x / tw, top = image.src.y / th;
            const float right = left + image.src.w / tw, bottom = top + image.src.h / th;
            const uint8_t r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
            GVertex a{left, top, x0, y0, r, g, b, 255}, bb{right, top, x1, y0, r, g, b, 255};
            GVertex cc{left, bottom, x0, y1, r, g, b, 255}, d{right, bottom, x1, y1, r, g, b, 255};
            batch.add(tex_gl, GL_ONE_MINUS_SRC_ALPHA, GTri{{a, bb, cc}});
            batch.add(tex_gl, GL_ONE_MINUS_SRC_ALPHA, GTri{{bb, cc, d}});
        }
    }
    if (!batch.empty()) batch.flush();
}

void planets_paint(Orvane& world, float k) {
    // Spheres go first so that the overlays land on top of them.
    planets_paint_spheres(world, k);
    planets_paint_overlays(world);
}
