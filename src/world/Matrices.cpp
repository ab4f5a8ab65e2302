// Matrix inversion (general, affine, Euclidean, block-wise) and the transforms that build view matrices.
#include "Matrices.h"

#include <cmath>
#include <cstring>

namespace {

const float deg_to_rad = 0.017453294f;
// The test is on the absolute determinant, whatever the matrix's scale: a uniform 3x3 scale by
// 0.02 has determinant 0.000008 and already counts as singular.
const float singular = 0.00001f;

}  // namespace

Matrix2::Matrix2() : m{1, 0, 0, 1} {}

Matrix2::Matrix2(float m0, float m1, float m2, float m3) : m{m0, m1, m2, m3} {}

float Matrix2::getDeterminant() const { return m[0] * m[3] - m[1] * m[2]; }

Matrix2& Matrix2::invert() {
    float det = getDeterminant();
    if (fabsf(det) <= singular) {
        *this = Matrix2();
        return *this;
    }
    float inv = 1.0f / det;
    // m[0] is overwritten on the next line, but its old value is still needed for m[3].
    float m0 = m[0];
    m[0] = m[3] * inv;
    m[1] = -m[1] * inv;
    m[2] = -m[2] * inv;
    m[3] = m0 * inv;
    return *this;
}

Matrix3::Matrix3() : m{1, 0, 0, 0, 1, 0, 0, 0, 1} {}

Matrix3::Matrix3(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8)
    : m{m0, m1, m2, m3, m4, m5, m6, m7, m8} {}

float Matrix3::getDeterminant() const {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

Matrix3& Matrix3::invert() {
    // Adjugate: the transposed cofactors.
    float c[9] = {
        m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
        m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
        m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3],
    };
    // c is already transposed, so the cofactors of the first row stand in its first column: c[0],
    // c[3], c[6].
    float det = m[0] * c[0] + m[1] * c[3] + m[2] * c[6];
    if (fabsf(det) <= singular) {
        *this = Matrix3();
        return *this;
    }
    float inv = 1.0f / det;
    for (int i = 0; i < 9; i++) m[i] = c[i] * inv;
    return *this;
}

Matrix4::Matrix4() { identity(); }

Matrix4::Matrix4(const float src[16]) {
    memcpy(m, src, sizeof(m));
    // Only m is taken from src; tm holds zeros until getTranspose fills it.
    memset(tm, 0, sizeof(tm));
}

Matrix4& Matrix4::identity() {
    static const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    memcpy(m, id, sizeof(m));
    memcpy(tm, id, sizeof(tm));
    return *this;
}

const float* Matrix4::getTranspose() {
    // The transforms and inversions change m and leave tm behind, so it is rebuilt on every call.
    // The pointer returned is into this object: it lives as long as the matrix does, and the next
    // call overwrites what it shows.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) tm[c * 4 + r] = m[r * 4 + c];
    return tm;
}

Vector3 Matrix4::operator*(const Vector3& p) const {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

Matrix4& Matrix4::transpose() {
    for (int r = 0; r < 4; r++) {
        // Starting right of the diagonal swaps each pair once; starting at 0 would swap every pair
        // back again.
        for (int c = r + 1; c < 4; c++) {
            float t = m[r * 4 + c];
            m[r * 4 + c] = m[c * 4 + r];
            m[c * 4 + r] = t;
        }
    }
    return *this;
}

Matrix4& Matrix4::invert() {
    // The comparison is exact: a bottom row off by a rounding error takes the general path, which
    // costs more but needs no particular bottom row.
    if (m[12] == 0 && m[13] == 0 && m[14] == 0 && m[15] == 1) return invertAffine();
    return invertGeneral();
}

// The upper 3x3 must be a pure rotation, since its transpose stands in for its inverse; with any
// scale in it the result is not the inverse. The bottom row is left as it is and must be 0 0 0 1.
// Example: a quarter turn about z with translation (5, 0, 0) gets the new translation (0, 5, 0),
// which carries (5, 0, 0) back to the origin.
Matrix4& Matrix4::invertEuclidean() {
    // R^T, then t' = -(R^T t).
    float r[9] = {m[0], m[4], m[8], m[1], m[5], m[9], m[2], m[6], m[10]};
    float x = m[3], y = m[7], z = m[11];
    m[0] = r[0]; m[1] = r[1]; m[2] = r[2];
    m[4] = r[3]; m[5] = r[4]; m[6] = r[5];
    m[8] = r[6]; m[9] = r[7]; m[10] = r[8];
    m[3] = -(r[0] * x + r[1] * y + r[2] * z);
    m[7] = -(r[3] * x + r[4] * y + r[5] * z);
    m[11] = -(r[6] * x + r[7] * y + r[8] * z);
    return *this;
}

// Inverts the upper 3x3 in full, so scale and shear are allowed, then turns the translation as
// invertEuclidean does. When that 3x3 is singular, Matrix3::invert gives the identity, and the
// result is the plain translation by -t.
Matrix4& Matrix4::invertAffine() {
    Matrix3 r(m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]);
    r.invert();
    // Copied first, because m[3] is replaced before the other two rows use it.
    float x = m[3], y = m[7], z = m[11];
    m[0] = r.m[0]; m[1] = r.m[1]; m[2] = r.m[2];
    m[4] = r.m[3]; m[5] = r.m[4]; m[6] = r.m[5];
    m[8] = r.m[6]; m[9] = r.m[7]; m[10] = r.m[8];
    m[3] = -(r.m[0] * x + r.m[1] * y + r.m[2] * z);
    m[7] = -(r.m[3] * x + r.m[4] * y + r.m[5] * z);
    m[11] = -(r.m[6] * x + r.m[7] * y + r.m[8] * z);
    return *this;
}

namespace {

Matrix2 mul2(const Matrix2& a, const Matrix2& b) {
    return Matrix2(a.m[0] * b.m[0] + a.m[1] * b.m[2], a.m[0] * b.m[1] + a.m[1] * b.m[3],
                   a.m[2] * b.m[0] + a.m[3] * b.m[2], a.m[2] * b.m[1] + a.m[3] * b.m[3]);
}

Matrix2 sub2(const Matrix2& a, const Matrix2& b) {
    return Matrix2(a.m[0] - b.m[0], a.m[1] - b.m[1], a.m[2] - b.m[2], a.m[3] - b.m[3]);
}

Matrix2 neg2(const Matrix2& a) { return Matrix2(-a.m[0], -a.m[1], -a.m[2], -a.m[3]); }

}  // namespace

Matrix4& Matrix4::invertProjective() {
    // [A B; C D] inverted through the Schur complement of A.
    Matrix2 a(m[0], m[1], m[4], m[5]);
    // Each block takes two neighbouring columns from two rows, and a row is four floats long, so b
    // is m[2], m[3] and, one row down, m[6], m[7].
    Matrix2 b(m[2], m[3], m[6], m[7]);
    Matrix2 c(m[8], m[9], m[12], m[13]);
    Matrix2 d(m[10], m[11], m[14], m[15]);
    // The whole matrix can be invertible when this block is not: one that swaps x and z has A = 0
    // 0 / 0 1.
    if (fabsf(a.getDeterminant()) <= singular) return invertGeneral();  // the partition needs A^-1
    Matrix2 a_inv = a;
    a_inv.invert();
    Matrix2 a_inv_b = mul2(a_inv, b);
    // D - C A^-1 B, whose inverse is the lower right block of the result. The other blocks build
    // on it: c_new and b_new need it inverted, and a_new needs c_new.
    Matrix2 d_new = sub2(d, mul2(c, a_inv_b));
    d_new.invert();
    Matrix2 c_new = neg2(mul2(mul2(d_new, c), a_inv));
    Matrix2 b_new = neg2(mul2(a_inv_b, d_new));
    Matrix2 a_new = sub2(a_inv, mul2(a_inv_b, c_new));
    m[0] = a_new.m[0]; m[1] = a_new.m[1]; m[4] = a_new.m[2]; m[5] = a_new.m[3];
    m[2] = b_new.m[0]; m[3] = b_new.m[1]; m[6] = b_new.m[2]; m[7] = b_new.m[3];
    m[8] = c_new.m[0]; m[9] = c_new.m[1]; m[12] = c_new.m[2]; m[13] = c_new.m[3];
    m[10] = d_new.m[0]; m[11] = d_new.m[1]; m[14] = d_new.m[2]; m[15] = d_new.m[3];
    return *this;
}

// The plain 3x3 determinant of its nine arguments in row order. It reads no member and applies no
// sign; the callers add the alternating one.
float Matrix4::getCofactor(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
                           float m8) const {
    return m0 * (m4 * m8 - m5 * m7) - m1 * (m3 * m8 - m5 * m6) + m2 * (m3 * m7 - m4 * m6);
}

float Matrix4::getDeterminant() const {
    return m[0] * getCofactor(m[5], m[6], m[7], m[9], m[10], m[11], m[13], m[14], m[15]) -
           m[1] * getCofactor(m[4], m[6], m[7], m[8], m[10], m[11], m[12], m[14], m[15]) +
           m[2] * getCofactor(m[4], m[5], m[7], m[8], m[9], m[11], m[12], m[13], m[15]) -
           m[3] * getCofactor(m[4], m[5], m[6], m[8], m[9], m[10], m[12], m[13], m[14]);
}

float Matrix4::getAdjugate(float adj[16]) const {
    float cof[16];
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            float minor[9];
            int k = 0;
            for (int rr = 0; rr < 4; rr++) {
                // Leaving out row r and column c keeps nine elements in row order: r = 0, c = 1
                // gives m[4], m[6], m[7], m[8], m[10], m[11], m[12], m[14], m[15], and the odd sum
                // 0 + 1 makes the cofactor negative.
                if (rr == r) continue;
                for (int cc = 0; cc < 4; cc++) {
                    if (cc != c) minor[k++] = m[rr * 4 + cc];
                }
            }
            float value = getCofactor(minor[0], minor[1], minor[2], minor[3], minor[4], minor[5], minor[6],
                                      minor[7], minor[8]);
            cof[r * 4 + c] = (r + c) & 1 ? -value : value;
        }
    }
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) adj[r * 4 + c] = cof[c * 4 + r];
    // The signs are already in cof, so the expansion along the first row only adds. adj is filled
    // even when this comes out as zero.
    return m[0] * cof[0] + m[1] * cof[1] + m[2] * cof[2] + m[3] * cof[3];
}

Matrix4& Matrix4::invertGeneral() {
    float adj[16];
    float det = getAdjugate(adj);
    // Unlike the writes below, identity() resets tm as well as m.
    if (fabsf(det) <= singular) return identity();
    float inv = 1.0f / det;
    for (int i = 0; i < 16; i++) m[i] = adj[i] * inv;
    return *this;
}

Matrix4& Matrix4::translate(const Vector3& v) { return translate(v.x, v.y, v.z); }

// Adds multiples of the bottom row, which is the product T x M, so the move comes after what m
// already does. From the identity, scale(2) then translate(5, 0, 0) takes x = 1 to 7; the other
// order takes it to 12.
Matrix4& Matrix4::translate(float x, float y, float z) {
    for (int i = 0; i < 4; i++) {
        m[i] += x * m[12 + i];
        m[4 + i] += y * m[12 + i];
        m[8 + i] += z * m[12 + i];
    }
    return *this;
}

Matrix4& Matrix4::scale(float s) {
    // Stops at 12 to leave the bottom row alone; the translation is scaled along with the rest.
    for (int i = 0; i < 12; i++) m[i] *= s;
    return *this;
}

Matrix4& Matrix4::scale(float x, float y, float z) {
    for (int i = 0; i < 4; i++) {
        m[i] *= x;
        m[4 + i] *= y;
        m[8 + i] *= z;
    }
    return *this;
}

Matrix4& Matrix4::rotate(float angle, const Vector3& axis) { return rotate(angle, axis.x, axis.y, axis.z); }

// The axis must have length 1, as it is not normalized here: half a turn about (0, 0, 2) would
// stretch z by 2 * 2 * 2 - 1 = 7.
Matrix4& Matrix4::rotate(float angle, float x, float y, float z) {
    float c = cosf(angle * deg_to_rad), s = sinf(angle * deg_to_rad), k = 1.0f - c;
    float r[9] = {
        x * x * k + c,     x * y * k - z * s, x * z * k + y * s,
        y * x * k + z * s, y * y * k + c,     y * z * k - x * s,
        z * x * k - y * s, z * y * k + x * s, z * z * k + c,
    };
    // Every new row mixes all three old ones, so they are read from a copy.
    float rows[12];
    memcpy(rows, m, sizeof(rows));
    for (int i = 0; i < 3; i++) {
        for (int col = 0; col < 4; col++) {
            m[i * 4 + col] = r[i * 3] * rows[col] + r[i * 3 + 1] * rows[4 + col] + r[i * 3 + 2] * rows[8 + col];
        }
    }
    return *this;
}

namespace {

// Row a <- c*a - s*b, row b <- s*a + c*b: a turn in the plane of those two axes.
void turn_rows(float* m, int a, int b, float angle) {
    float c = cosf(angle * deg_to_rad), s = sinf(angle * deg_to_rad);
    for (int col = 0; col < 4; col++) {
        // Both old values are read before either is written, since each result needs both.
        float ra = m[a * 4 + col], rb = m[b * 4 + col];
        m[a * 4 + col] = c * ra - s * rb;
        m[b * 4 + col] = s * ra + c * rb;
    }
}

}  // namespace

Matrix4& Matrix4::rotateX(float angle) {
    turn_rows(m, 1, 2, angle);
    return *this;
}

Matrix4& Matrix4::rotateY(float angle) {
    // The order 2, 0 makes a positive angle turn z towards x, as rotate does about (0, 1, 0); 0, 2
    // would turn the other way.
    turn_rows(m, 2, 0, angle);
    return *this;
}

Matrix4& Matrix4::rotateZ(float angle) {
    turn_rows(m, 0, 1, angle);
    return *this;
}
