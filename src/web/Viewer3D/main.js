// The 3D model page: shows one model at a time, told which by the program through
// window.viewer.open(url, name), and reports "ready", "loaded" and "error" back to it
// through the web channel object "viewer".
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { RoomEnvironment } from 'three/addons/environments/RoomEnvironment.js';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { OBJLoader } from 'three/addons/loaders/OBJLoader.js';
import { MTLLoader } from 'three/addons/loaders/MTLLoader.js';
import { STLLoader } from 'three/addons/loaders/STLLoader.js';
import { PLYLoader } from 'three/addons/loaders/PLYLoader.js';
import { FBXLoader } from 'three/addons/loaders/FBXLoader.js';
import { USDLoader } from 'three/addons/loaders/USDLoader.js';

let bridge = null;
function post(message) {
    if (bridge)
        bridge.post(message);
}

let renderer = null;
let scene = null;
let camera = null;
let controls = null;
let current = null;
let openCount = 0;

function render() {
    if (renderer)
        renderer.render(scene, camera);
}

function setUp() {
    renderer = new THREE.WebGLRenderer({ antialias: true, alpha: true });
    renderer.setPixelRatio(window.devicePixelRatio);
    renderer.setSize(window.innerWidth, window.innerHeight);
    renderer.toneMapping = THREE.ACESFilmicToneMapping;
    document.body.appendChild(renderer.domElement);

    scene = new THREE.Scene();
    const environment = new THREE.PMREMGenerator(renderer);
    scene.environment = environment.fromScene(new RoomEnvironment(), 0.04).texture;
    environment.dispose();
    scene.add(new THREE.HemisphereLight(0xffffff, 0x444444, 0.6));
    const sun = new THREE.DirectionalLight(0xffffff, 1.2);
    sun.position.set(3, 5, 4);
    scene.add(sun);

    camera = new THREE.PerspectiveCamera(45, window.innerWidth / window.innerHeight, 0.01, 1000);
    camera.position.set(0, 0, 3);
    controls = new OrbitControls(camera, renderer.domElement);
    // Drawn on demand: a still model costs no work between gestures.
    controls.addEventListener('change', render);
    window.addEventListener('resize', () => {
        camera.aspect = window.innerWidth / Math.max(1, window.innerHeight);
        camera.updateProjectionMatrix();
        renderer.setSize(window.innerWidth, window.innerHeight);
        render();
    });
}

function extensionOf(name) {
    const dot = name.lastIndexOf('.');
    return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

function surfaceMaterial(geometry) {
    return new THREE.MeshStandardMaterial({
        color: geometry.hasAttribute('color') ? 0xffffff : 0xb0b4ba,
        vertexColors: geometry.hasAttribute('color'),
        metalness: 0.1,
        roughness: 0.6,
        side: THREE.DoubleSide,
    });
}

function meshFromGeometry(geometry) {
    if (!geometry.hasAttribute('normal') && geometry.index !== null)
        geometry.computeVertexNormals();
    // A PLY file without faces is a point cloud.
    if (geometry.index === null && !geometry.hasAttribute('normal'))
        return new THREE.Points(geometry, new THREE.PointsMaterial({
            size: 0.01, sizeAttenuation: true, vertexColors: geometry.hasAttribute('color'),
        }));
    return new THREE.Mesh(geometry, surfaceMaterial(geometry));
}

// The materials an OBJ file names, when they can be read; the model shows without them
// otherwise.
async function objMaterials(text, base) {
    const match = /^\s*mtllib\s+(.+?)\s*$/m.exec(text);
    if (!match)
        return null;
    try {
        const loader = new MTLLoader();
        loader.setResourcePath(base);
        const materials = await loader.loadAsync(new URL(match[1], base).href);
        materials.preload();
        return materials;
    } catch (e) {
        return null;
    }
}

async function loadObject(url, name) {
    const base = new URL('.', url).href;
    switch (extensionOf(name)) {
    case 'glb':
    case 'gltf': {
        // The Draco mesh decoder comes compiled, without its source, and is left out: the
        // program serves a model whose meshes it compressed already decoded, and one that
        // still needs it is reported as such.
        let gltf;
        try {
            gltf = await new GLTFLoader().loadAsync(url);
        } catch (e) {
            if (String(e && e.message).includes('DRACOLoader'))
                throw Object.assign(new Error('compressed meshes'), { reason: 'draco' });
            throw e;
        }
        return gltf.scene || gltf.scenes[0];
    }
    case 'obj': {
        const response = await fetch(url);
        if (!response.ok)
            throw new Error('read failed');
        const text = await response.text();
        const loader = new OBJLoader();
        const materials = await objMaterials(text, base);
        if (materials)
            loader.setMaterials(materials);
        const object = loader.parse(text);
        if (!materials)
            object.traverse(child => {
                if (child.isMesh)
                    child.material = surfaceMaterial(child.geometry);
            });
        return object;
    }
    case 'stl':
        return meshFromGeometry(await new STLLoader().loadAsync(url));
    case 'ply':
        return meshFromGeometry(await new PLYLoader().loadAsync(url));
    case 'fbx':
        return await new FBXLoader().loadAsync(url);
    case 'usd':
    case 'usda':
    case 'usdc':
    case 'usdz':
        return await new USDLoader().loadAsync(url);
    default:
        throw new Error('unknown kind');
    }
}

// Puts the model in the middle of the view at a distance that shows all of it.
function frame(object) {
    const box = new THREE.Box3().setFromObject(object);
    if (box.isEmpty())
        throw new Error('empty model');
    const size = box.getSize(new THREE.Vector3());
    const centre = box.getCenter(new THREE.Vector3());
    const radius = Math.max(size.length() / 2, 1e-6);
    const distance = radius / Math.sin(THREE.MathUtils.degToRad(camera.fov / 2));
    camera.near = distance / 100;
    camera.far = distance * 100;
    camera.position.copy(centre).add(new THREE.Vector3(0.6, 0.45, 1).normalize().multiplyScalar(distance));
    camera.updateProjectionMatrix();
    controls.target.copy(centre);
    controls.update();
}

async function open(url, name) {
    const ticket = ++openCount;
    try {
        if (!renderer)
            throw new Error('no renderer');
        const object = await loadObject(url, name);
        if (ticket !== openCount)
            return; // a newer open took over
        if (current)
            scene.remove(current);
        current = object;
        scene.add(object);
        frame(object);
        render();
        post({ type: 'loaded' });
    } catch (e) {
        if (ticket === openCount)
            post(e && e.reason ? { type: 'error', reason: e.reason } : { type: 'error' });
    }
}

window.viewer = { open };

try {
    setUp();
} catch (e) {
    // No WebGL: every open reports the error.
    renderer = null;
}

new QWebChannel(qt.webChannelTransport, channel => {
    bridge = channel.objects.viewer;
    post({ type: 'ready' });
});
