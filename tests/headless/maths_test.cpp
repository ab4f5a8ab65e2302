// Vectors and matrices: the ray-plane pick, the inversions and the pre-multiplied transforms.
#include <gtest/gtest.h>

#include "Matrices.h"
#include "mathlib.h"

namespace {

// Checks vector and matrix code against results worked out by hand, and the different inversion
// routines against each other. Matrices are stored row by row and multiply column vectors, so a
// translation sits in elements 3, 7 and 11. Results of real arithmetic are compared within this
// tolerance; exact comparison is kept for values that are copied, set outright or must come from
// the same calculation.
const float eps = 1e-4f;

void expect_vec(CVector3 v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

void expect_point(const Vector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// Taking the array by reference fixes its length at 16, so a shorter table does not compile.
void expect_matrix(const Matrix4& a, const float (&b)[16]) {
    for (int i = 0; i < 16; i++) EXPECT_NEAR(a.m[i], b[i], eps) << "element " << i;
}

void expect_identity(const Matrix4& a) {
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    expect_matrix(a, id);
}

// Plain row-by-column product a * b, written out here so that the inverse checks do not lean on
// the class's own multiplication.
Matrix4 product(const Matrix4& a, const Matrix4& b) {
    Matrix4 p;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            float s = 0;
            for (int k = 0; k < 4; k++) s += a.m[r * 4 + k] * b.m[k * 4 + c];
            p.m[r * 4 + c] = s;
        }
    }
    return p;
}

TEST(Vectors, Arithmetic) {
    // Vector(a, b) is the difference a - b, here 5 - 1, 7 - 2 and 9 - 3.
    expect_vec(Vector({5, 7, 9}, {1, 2, 3}), 4, 5, 6);
    expect_vec(AddVector({1, 2, 3}, {4, 5, 6}), 5, 7, 9);
    expect_vec(DivideVectorByScaler({2, 4, 8}, 2), 1, 2, 4);
    expect_vec(Cross({1, 0, 0}, {0, 1, 0}), 0, 0, 1);
    expect_vec(Cross({0, 1, 0}, {1, 0, 0}), 0, 0, -1);
    expect_vec(Cross({1, 2, 3}, {4, 5, 6}), -3, 6, -3);
    expect_vec(Normalize({3, 0, 4}), 0.6f, 0, 0.8f);
    EXPECT_FLOAT_EQ(dot({1, 2, 3}, {4, 5, 6}), 32);
}

TEST(Vectors, RayPlane) {
    // The result is the ray parameter t, with the hit at origin + t * direction. It equals a
    // distance only when the direction has length 1, as here.
    EXPECT_FLOAT_EQ(intersectRayPlane({0, 0, 5}, {0, 0, -1}, {0, 0, 0}, {0, 0, 1}), 5);
    EXPECT_FLOAT_EQ(intersectRayPlane({0, 0, 5}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}), -1);  // parallel
    // A slanted ray towards the plane z = 2 from (3, 4, 10) along (1, 1, -2): t = 4.
    EXPECT_FLOAT_EQ(intersectRayPlane({3, 4, 10}, {1, 1, -2}, {7, 7, 2}, {0, 0, 1}), 4);
}

TEST(SmallMatrices, InvertOrFallBackToIdentity) {
    // The second row is twice the first, so the determinant is 1 * 4 - 2 * 2 = 0, and invert sets
    // the identity instead of dividing by it.
    Matrix2 singular2(1, 2, 2, 4);
    EXPECT_FLOAT_EQ(singular2.getDeterminant(), 0);
    singular2.invert();
    EXPECT_EQ(singular2.m[0], 1);
    EXPECT_EQ(singular2.m[1], 0);
    EXPECT_EQ(singular2.m[2], 0);
    EXPECT_EQ(singular2.m[3], 1);

    // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is (6, -7, -2, 4) / 10.
    Matrix2 a(4, 7, 2, 6);
    EXPECT_FLOAT_EQ(a.getDeterminant(), 10);
    a.invert();
    EXPECT_NEAR(a.m[0], 0.6f, eps);
    EXPECT_NEAR(a.m[1], -0.7f, eps);
    EXPECT_NEAR(a.m[2], -0.2f, eps);
    EXPECT_NEAR(a.m[3], 0.4f, eps);

    // With determinant 1 the inverse has whole-number elements, which makes the expected table
    // exact.
    Matrix3 b(1, 2, 3, 0, 1, 4, 5, 6, 0);
    EXPECT_FLOAT_EQ(b.getDeterminant(), 1);
    b.invert();
    const float expected[9] = {-24, 18, 5, 20, -15, -4, -5, 4, 1};
    for (int i = 0; i < 9; i++) EXPECT_NEAR(b.m[i], expected[i], eps) << i;

    Matrix3 singular3(1, 2, 3, 2, 4, 6, 0, 1, 1);
    singular3.invert();
    const float id3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; i++) EXPECT_EQ(singular3.m[i], id3[i]) << i;
}

TEST(Matrix4Transforms, PreMultiplyInCallOrder) {
    Matrix4 m;
    // Each call multiplies from the left, so the first call acts on the point first: (1, 0, 0)
    // turns to (0, 1, 0), then moves to (10, 1, 0). The other order would give (0, 11, 0).
    m.rotateZ(90).translate(10, 0, 0);
    expect_point(m * Vector3{1, 0, 0}, 10, 1, 0);

    // rotateZ turns counter-clockwise; rotateX and rotateY by the right-hand rule.
    expect_point(Matrix4().rotateZ(90) * Vector3{1, 0, 0}, 0, 1, 0);
    expect_point(Matrix4().rotateX(90) * Vector3{0, 1, 0}, 0, 0, 1);
    expect_point(Matrix4().rotateY(90) * Vector3{0, 0, 1}, 1, 0, 0);
    // The axis form agrees with the single-axis forms.
    expect_point(Matrix4().rotate(90, 0, 0, 1) * Vector3{1, 0, 0}, 0, 1, 0);
    expect_point(Matrix4().rotate(90, Vector3{1, 0, 0}) * Vector3{0, 1, 0}, 0, 0, 1);
    // The axis is used as given: (1, 1, 1) unnormalised by 120 degrees, c = -1/2, s = sqrt(3)/2.
    const float half_root3 = 0.8660254f;
    // With 1 - c = 1.5 the first column is 1.5 - 0.5 = 1, 1.5 + s and 1.5 - s. A normalised axis
    // would give (0, 1, 0) instead, so this fails if rotate starts normalising.
    expect_point(Matrix4().rotate(120, 1, 1, 1) * Vector3{1, 0, 0}, 1, 1.5f + half_root3, 1.5f - half_root3);

    Matrix4 s;
    s.translate(1, 2, 3).scale(2);
    EXPECT_FLOAT_EQ(s.m[3], 2);  // the translation column doubles too
    EXPECT_FLOAT_EQ(s.m[7], 4);
    EXPECT_FLOAT_EQ(s.m[11], 6);
    EXPECT_FLOAT_EQ(s.m[15], 1);
    Matrix4 t;
    t.translate(Vector3{1, 1, 1}).scale(2, 3, 4);
    // The point moves to (2, 2, 2) before it is scaled to (4, 6, 8).
    expect_point(t * Vector3{1, 1, 1}, 4, 6, 8);
}

TEST(Matrix4Transforms, TransposeAndGlCopy) {
    Matrix4 m;
    m.translate(5, 6, 7);
    // The pointer refers to the matrix's own tm array, so it is valid only as long as m is. The
    // translation lands in elements 12 to 14, the column order OpenGL reads.
    const float* gl = m.getTranspose();
    EXPECT_EQ(gl, m.tm);
    EXPECT_EQ(gl[12], 5);
    EXPECT_EQ(gl[13], 6);
    EXPECT_EQ(gl[14], 7);
    EXPECT_EQ(m.m[3], 5);  // m itself untouched
    m.transpose();
    EXPECT_EQ(m.m[12], 5);
    EXPECT_EQ(m.m[3], 0);
}

TEST(Matrix4Inverse, AffinePathsAgree) {
    Matrix4 a;
    // Uneven scaling keeps the matrix affine but no longer rigid, so invertEuclidean has no part
    // in this comparison.
    a.rotateZ(30).scale(2, 3, 1).translate(5, -6, 7);
    Matrix4 via_invert = a, via_affine = a, via_general = a;
    via_invert.invert();
    via_affine.invertAffine();
    via_general.invertGeneral();
    for (int i = 0; i < 16; i++) {
        // Exact equality: for an affine matrix invert must give just what invertAffine gives. The
        // general routine calculates differently and is held only to the tolerance.
        EXPECT_EQ(via_invert.m[i], via_affine.m[i]) << i;
        EXPECT_NEAR(via_general.m[i], via_affine.m[i], eps) << i;
    }
    expect_identity(product(a, via_invert));

    Matrix4 rigid;
    // Only rotations and a translation, as the Euclidean inverse relies on the rotation part's
    // transpose being its inverse.
    rigid.rotate(40, 0, 1, 0).rotateZ(-75).translate(3, 4, 5);
    Matrix4 euclid = rigid, general = rigid;
    euclid.invertEuclidean();
    general.invertGeneral();
    for (int i = 0; i < 16; i++) EXPECT_NEAR(euclid.m[i], general.m[i], eps) << i;
}

TEST(Matrix4Inverse, ProjectiveAndSingular) {
    // The last row is 0 1 1 1 rather than 0 0 0 1, so the matrix is not affine and invert has to
    // match invertGeneral exactly.
    const float p[16] = {2, 0, 1, 1, 0, 3, 0, 2, 1, 0, 4, 3, 0, 1, 1, 1};
    Matrix4 m(p);
    Matrix4 general = m, projective = m, via_invert = m;
    general.invertGeneral();
    projective.invertProjective();
    via_invert.invert();
    expect_identity(product(m, general));
    expect_identity(product(m, projective));
    for (int i = 0; i < 16; i++) EXPECT_EQ(via_invert.m[i], general.m[i]) << i;

    const float diag[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4};
    EXPECT_FLOAT_EQ(Matrix4(diag).getDeterminant(), 24);
    // Expansion along the first row (2, 0, 1, 1): -10 - 0 - 1 + 3 = -8, nonzero, so the inverses
    // above exist.
    EXPECT_FLOAT_EQ(m.getDeterminant(), 2 * (3 * (4 - 3) - 0 + 2 * (0 - 4)) - 0 + 1 * (0 - 3 * (1 - 0) + 2 * (1 - 0)) -
                                            1 * (0 - 3 * (1 - 0) + 0));
    EXPECT_FLOAT_EQ(m.getCofactor(1, 2, 3, 0, 1, 4, 5, 6, 0), 1);

    // The second row is twice the first, which makes the determinant 0 in a matrix that is not
    // affine.
    const float flat[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 1, 0, 0, 1};
    Matrix4 singular(flat);
    singular.invert();
    expect_identity(singular);
    Matrix4 flat_affine;
    // Flattening x to 0 gives a singular matrix that is still affine, so the identity fallback is
    // checked for that kind too.
    flat_affine.scale(0, 1, 1);
    flat_affine.invert();
    expect_identity(flat_affine);
}

}  // namespace
