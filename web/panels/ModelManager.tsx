// The speech-model manager of the transcription panel: the five local models,
// which are installed, a download with its percentage, a deletion after a
// question. Its state lives as long as the panel (useSpeechModels), so the
// list and a running download's progress survive closing the block.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, listen } from '../shell';
import { useConfirm } from '../workspace/notifications/confirm';
import { useToast } from '../workspace/notifications/toast';
import type { ModelDownloadProgress, ModelInfo } from './models';
import './panel-blocks.css';
import './ModelManager.css';

export interface SpeechModels {
  /** The last list the backend gave, in its order; empty until the first answer. */
  modelList: ModelInfo[];
  /** The model whose download was started last; null as soon as any download ends. */
  downloadingModel: string | null;
  /** Whole percent per running download. */
  downloadProgress: Readonly<Record<string, number>>;
  /** Every model whose download runs; none of them may start a second one. */
  runningDownloads: ReadonlySet<string>;
  loadModels(): Promise<void>;
  downloadModel(name: string): Promise<void>;
  deleteModel(name: string): Promise<void>;
}

function withoutEntry(progress: Readonly<Record<string, number>>, name: string): Record<string, number> {
  const rest = { ...progress };
  delete rest[name];
  return rest;
}

/** The manager's state and operations, held by the transcription panel for as long as it is shown. */
export function useSpeechModels(): SpeechModels {
  const { success, error: showError } = useToast();
  const confirm = useConfirm();
  const [modelList, setModelList] = useState<ModelInfo[]>([]);
  const [downloadingModel, setDownloadingModel] = useState<string | null>(null);
  const [downloadProgress, setDownloadProgress] = useState<Readonly<Record<string, number>>>({});
  const [runningDownloads, setRunningDownloads] = useState<ReadonlySet<string>>(new Set());
  // Checked and changed at once on a click, so a second click before React renders starts nothing.
  const running = useRef(new Set<string>());

  useEffect(() => {
    const subscription = listen<ModelDownloadProgress>('model-download-progress', ({ payload }) => {
      setDownloadProgress((progress) => ({ ...progress, [payload.model]: payload.progress }));
    });
    subscription.catch((error: unknown) => console.error('Failed to follow model downloads:', error));
    return () => {
      void subscription.then(
        (unlisten) => unlisten(),
        () => {},
      );
    };
  }, []);

  const loadModels = useCallback(async () => {
    try {
      setModelList(await invoke<ModelInfo[]>('get_installed_models'));
    } catch (error) {
      console.error('Failed to load models:', error);
    }
  }, []);

  const downloadModel = useCallback(
    async (name: string) => {
      if (running.current.has(name)) return;
      running.current.add(name);
      setRunningDownloads(new Set(running.current));
      setDownloadingModel(name);
      setDownloadProgress((progress) => ({ ...progress, [name]: 0 }));
      try {
        await invoke('download_whisper_model', { modelName: name });
        await loadModels();
        success(`Model ${name} downloaded successfully!`);
      } catch (error) {
        showError(`Failed to download model: ${String(error)}`);
      } finally {
        running.current.delete(name);
        setRunningDownloads(new Set(running.current));
        setDownloadingModel(null);
        setDownloadProgress((progress) => withoutEntry(progress, name));
      }
    },
    [loadModels, success, showError],
  );

  const deleteModel = useCallback(
    async (name: string) => {
      const confirmed = await confirm({
        title: 'Delete Model',
        message: `Are you sure you want to delete the ${name} model? You will need to re-download it to use it again.`,
        confirmLabel: 'Delete',
        cancelLabel: 'Cancel',
        variant: 'danger',
      });
      if (!confirmed) return;
      try {
        await invoke('delete_whisper_model', { modelName: name });
        await loadModels();
        success(`Model ${name} deleted`);
      } catch (error) {
        showError(`Failed to delete model: ${String(error)}`);
      }
    },
    [confirm, loadModels, success, showError],
  );

  return { modelList, downloadingModel, downloadProgress, runningDownloads, loadModels, downloadModel, deleteModel };
}

export function ModelManager({ models }: { models: SpeechModels }) {
  const { modelList, downloadingModel, downloadProgress, runningDownloads } = models;
  return (
    <div className="model-manager">
      <h4 className="model-manager__title">Available Models</h4>
      {modelList.length === 0 ? (
        <div className="empty-state empty-state--sm">
          <div className="skeleton skeleton--text" />
          <div className="skeleton skeleton--text skeleton--short" />
        </div>
      ) : (
        <div className="model-manager__list">
          {modelList.map((model) => {
            const percent = downloadProgress[model.name] ?? 0;
            return (
              <div key={model.name} className="model-manager__item">
                <div className="model-manager__info">
                  <div className="model-manager__name">
                    {model.display_name}
                    {model.is_installed && <span className="model-manager__installed">Installed</span>}
                  </div>
                  {model.name === downloadingModel && (
                    <div className="model-manager__progress">
                      <div className="progress-bar">
                        <div className="progress-bar__fill" style={{ width: `${percent}%` }} />
                      </div>
                      <span className="model-manager__percent">{percent}%</span>
                    </div>
                  )}
                </div>
                <div className="model-manager__action">
                  {model.is_installed ? (
                    <button type="button" className="btn btn--danger btn--sm" onClick={() => void models.deleteModel(model.name)}>
                      Delete
                    </button>
                  ) : (
                    <button
                      type="button"
                      className="btn btn--primary btn--sm"
                      disabled={runningDownloads.has(model.name)}
                      onClick={() => void models.downloadModel(model.name)}
                    >
                      {runningDownloads.has(model.name) ? 'Downloading...' : 'Download'}
                    </button>
                  )}
                </div>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
