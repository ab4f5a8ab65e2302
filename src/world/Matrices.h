// Row-major 2x2, 3x3 and 4x4 float matrices; 4x4 transforms pre-multiply, angles in degrees.
#pragma once

struct Vector3 {
    float x, y, z;
};

class Matrix2 {
public:
    Matrix2();  // identity
    Matrix2(float m0, float m1, float m2, float m3);
    float getDeterminant() const;
    Matrix2& invert();  // identity when singular
    float m[4];
};

class Matrix3 {
public:
    Matrix3();  // identity
    Matrix3(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8);
    float getDeterminant() const;
    Matrix3& invert();  // identity when singular
    float m[9];
};

// Translation sits in m[3], m[7], m[11]; tm holds the column-order copy for the GL.
class Matrix4 {
public:
    Matrix4();  // identity
    explicit Matrix4(const float src[16]);
    Matrix4& identity();
    // Fills tm with the transpose of m and returns it, ready for glLoadMatrixf.
    const float* getTranspose();
    // M x p for a point (w = 1), ignoring the bottom row.
    Vector3 operator*(const Vector3& p) const;

    Matrix4& transpose();
    Matrix4& invert();
    Matrix4& invertEuclidean();
    Matrix4& invertAffine();
    Matrix4& invertProjective();
    Matrix4& invertGeneral();
    float getDeterminant() const;
    // The transposed signed cofactors into adj; returns the determinant. The inverse is adj / det.
    float getAdjugate(float adj[16]) const;
    float getCofactor(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
                      float m8) const;

    Matrix4& translate(const Vector3& v);
    Matrix4& translate(float x, float y, float z);
    Matrix4& scale(float s);
    Matrix4& scale(float x, float y, float z);
    Matrix4& rotate(float angle, const Vector3& axis);
    Matrix4& rotate(float angle, float x, float y, float z);
    Matrix4& rotateX(float angle);
    Matrix4& rotateY(float angle);
    Matrix4& rotateZ(float angle);

    float m[16];
    float tm[16];
};
